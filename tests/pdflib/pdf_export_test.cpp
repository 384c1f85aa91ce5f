// PDF export of the chart: through the plug-in as the host loads it, compared with the PNG of the
// same chart, and the loading of the library from the plug-in's own folder.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "chart/plot_chart_ctrl.h"
#include "elements/point_elements.h"
#include "host/document.h"
#include "host/host_context.h"
#include "host/plugin_loader.h"
#include "host/value.h"
#include "host/value_ref.h"
#include "tests/encoders/image_decoders.h"
#include "tests/pdflib/pdf_test_support.h"

namespace {

using namespace pdf_test;
using nlohmann::json;

json Characteristic(const std::string& format) {
    std::ifstream in(std::string(TULVAR_SOURCE_DIR) + "/examples/characteristic.json");
    json description = json::parse(in);
    description["IMAGE_FORMAT"] = format;
    return description;
}

struct Released {
    template <class T>
    void operator()(T* object) const { object->release(1); }
};

struct PlotResult {
    std::string path;  // the call's result, empty when it was cleared
    json tree;
};

// One "plotImage" request on a fresh plug-in object of `module`.
PlotResult Plot(tulvar_host::PluginModule& module, const json& description, const std::string& outputBase) {
    const auto session = std::make_shared<tulvar_host::HostSession>();
    session->tree = description;
    session->outputBase = outputBase;
    tulvar_host::Value result;
    {
        const std::unique_ptr<BNB_PLUGIN::idyn_plugin, Released> plugin(module.Create());
        if (!plugin) return {};
        plugin->start(new tulvar_host::HostContext(session));
        plugin->registerBaseFunctions();
        plugin->registerFunctions();
        plugin->init();
        tulvar_host::Value arguments, prefix;
        arguments.makeContainer(0);
        prefix.setString("", -1);
        arguments.setItem(0, &prefix);
        tulvar_host::ValueRef resultRef, argumentRef(arguments);
        plugin->call(session->keys.getKeyId("plotImage"), &resultRef, &argumentRef);
        result = resultRef.value();
        plugin->exit();
    }
    return {result.kind() == tulvar_host::Value::Kind::String ? result.text() : std::string(), session->tree};
}

tulvar_host::PluginModule LoadModule(const std::string& path) {
    auto loaded = tulvar_host::PluginModule::Load(path);
    if (auto* error = std::get_if<std::string>(&loaded)) ADD_FAILURE() << *error;
    return std::move(std::get<tulvar_host::PluginModule>(loaded));
}

// The plug-in as the host loads it: the built module, with the library beside it.
class PdfExportTest : public testing::Test {
protected:
    static void SetUpTestSuite() { module = std::make_unique<tulvar_host::PluginModule>(LoadModule(TULVAR_PLUGIN_MODULE)); }
    static void TearDownTestSuite() { module.reset(); }
    static inline std::unique_ptr<tulvar_host::PluginModule> module;
    TempFolder folder;
};

TEST_F(PdfExportTest, WritesASoundPdfWithTheChartsTextAndNoMetafile) {
    const std::string base = folder.File("chart");
    // The intermediate name the export must not use: the path with "emf" for its last three characters.
    const std::string unrelated = base + ".emf";
    WriteBytes(unrelated, {'k', 'e', 'e', 'p'});
    const PlotResult plotted = Plot(*module, Characteristic("pdf"), base);
    ASSERT_EQ(plotted.path, base + ".pdf");
    EXPECT_EQ(plotted.tree["CHART_PATH"], base + ".pdf");

    ExpectSoundPdf(plotted.path, "600 x 450");
    const std::string text = RunTool("pdftotext", {plotted.path, "-"}).out;
    for (const char* expected : {"Flow Q [m\u00b3/h]", "Head H [m]", "45", "35", "0", "10", "70"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " not in:\n" << text;
    const CommandResult info = RunTool("pdfinfo", {plotted.path});
    EXPECT_NE(info.out.find("Creator:         brisnel\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Author:          brisnel\n"), std::string::npos) << info.out;

    // Drawn as vectors: no picture on the page, and the dashed grid stroked as paths, where its
    // pixel runs would be thousands of one-pixel rectangles.
    const CommandResult images = RunTool("pdfimages", {"-list", plotted.path});
    EXPECT_EQ(std::count(images.out.begin(), images.out.end(), '\n'), 2) << images.out;
    const std::string content = RunTool("qpdf", {"--qdf", "--object-streams=disable", plotted.path, "-"}).out;
    const std::regex rectangle(R"( re\b)"), lineTo(R"( l\n)");
    const auto count = [&](const std::regex& op) {
        return std::distance(std::sregex_iterator(content.begin(), content.end(), op), std::sregex_iterator());
    };
    EXPECT_LT(count(rectangle), 100);
    EXPECT_GT(count(lineTo), 100);

    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"chart.emf", "chart.pdf"}));
    EXPECT_EQ(ReadBytes(unrelated), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
}

// The page rendered at 96 pixels per inch has the PNG's layout: around every word that the PDF
// places, the ink of both pictures covers the same box within a few pixels.
TEST_F(PdfExportTest, PageHasTheLayoutOfThePng) {
    const PlotResult png = Plot(*module, Characteristic("png"), folder.File("chart"));
    const PlotResult pdf = Plot(*module, Characteristic("pdf"), folder.File("chart"));
    ASSERT_FALSE(png.path.empty());
    ASSERT_FALSE(pdf.path.empty());
    const auto raster = tulvar_test::DecodePng(png.path);
    const auto page = RenderPage(pdf.path, folder.File("page"));
    ASSERT_TRUE(raster);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->width, raster->width);
    ASSERT_EQ(page->height, raster->height);

    struct Box {
        int left, top, right, bottom;
    };
    auto inkIn = [](auto at, const Box& region) {
        Box ink{region.right, region.bottom, region.left, region.top};
        for (int y = region.top; y < region.bottom; ++y)
            for (int x = region.left; x < region.right; ++x) {
                const uint32_t c = at(x, y);
                // Any visible ink but the light grey grid: antialiasing differs between the two rasterisers.
                if (((c >> 16) & 0xFF) < 190 && ((c >> 8) & 0xFF) < 190 && (c & 0xFF) < 190) {
                    ink.left = std::min(ink.left, x), ink.top = std::min(ink.top, y);
                    ink.right = std::max(ink.right, x + 1), ink.bottom = std::max(ink.bottom, y + 1);
                }
            }
        return ink;
    };
    const std::string words = RunTool("pdftotext", {"-bbox", pdf.path, "-"}).out;
    const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    constexpr double kPixelsPerPoint = 96.0 / 72;
    // A word's box grows by less than a space, so that a neighbouring word never adds its ink.
    constexpr int kAround = 1, kTolerance = 2;
    std::map<std::string, int> seen;
    for (auto it = std::sregex_iterator(words.begin(), words.end(), word); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        const std::string name = m[5];
        ++seen[name];
        auto pixel = [&](int group, int shift, int limit) {
            return std::clamp(static_cast<int>(std::stod(m[group]) * kPixelsPerPoint) + shift, 0, limit);
        };
        const Box region{pixel(1, -kAround, page->width), pixel(2, -kAround, page->height),
                         pixel(3, kAround + 1, page->width), pixel(4, kAround + 1, page->height)};
        const Box inPng = inkIn([&](int x, int y) { return raster->At(x, y); }, region);
        const Box inPdf = inkIn([&](int x, int y) { return page->At(x, y); }, region);
        SCOPED_TRACE(name);
        ASSERT_LT(inPng.left, inPng.right) << "no ink in the PNG where the PDF has the word";
        EXPECT_NEAR(inPdf.left, inPng.left, kTolerance);
        EXPECT_NEAR(inPdf.top, inPng.top, kTolerance);
        EXPECT_NEAR(inPdf.right, inPng.right, kTolerance);
        EXPECT_NEAR(inPdf.bottom, inPng.bottom, kTolerance);
    }
    for (const char* expected : {"Flow", "Head", "[m]", "45", "70"}) EXPECT_GT(seen[expected], 0) << expected;
}

// Paths as a user may give them; the library is reached through the chart itself here, so a
// path needs no extension.
TEST(PdfExportPathTest, WritesExactlyTheFileNamedAndNothingElse) {
    struct Case {
        const char* name;
        bool written;
    };
    const Case cases[] = {
        {"with spaces in it.pdf", true},
        {"\u00fcnic\u00f6de \u20ac \u6587.pdf", true},
        {"no_extension", true},
        {"ab", true},
        {"not utf-8 \xE9.pdf", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        CPlotChartCtrl chart;
        CPointCurve curve;
        chart.SetWindowSize(320, 200);
        curve.m_strName = "20_DEFAULT000";
        for (CPlotPoint p : {CPlotPoint{0, 1}, CPlotPoint{4, 8}, CPlotPoint{10, 3}}) curve.SetPoint(99, p.x, p.y);
        chart.AddElement(&curve);
        chart.RecalcLayout();
        const std::string path = folder.File(c.name);
        const bool exported = chart.Export(path, "pdf");
        chart.RemoveAllElements();
        EXPECT_EQ(exported, c.written);
        if (c.written) {
            EXPECT_EQ(folder.Names(), std::vector<std::string>{c.name});
            ExpectSoundPdf(path, "240 x 150");
        } else {
            EXPECT_TRUE(folder.Names().empty());
        }
    }
}

// Copies of the plug-in in a folder of their own, with or without the library beside them.
class PluginCopyTest : public testing::Test {
protected:
    std::string CopyPlugin(bool withLibrary) {
        fs::copy_file(TULVAR_PLUGIN_MODULE, folder.Path() / "tulvar_plugin.so");
        if (withLibrary) fs::copy_file(TULVAR_PDFLIB_MODULE, LibraryCopy());
        return folder.File("tulvar_plugin.so");
    }
    std::string LibraryCopy() const { return folder.File("pdflibx86.so"); }
    bool LibraryLoaded() const {
        void* handle = dlopen(LibraryCopy().c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle) dlclose(handle);
        return handle != nullptr;
    }

    TempFolder folder;
    TempFolder output;
};

TEST_F(PluginCopyTest, MissingLibraryFailsPdfExportOnlyAndIsNotRetried) {
    auto plugin = LoadModule(CopyPlugin(false));
    const PlotResult pdf = Plot(plugin, Characteristic("pdf"), output.File("chart"));
    EXPECT_EQ(pdf.path, "");
    EXPECT_FALSE(pdf.tree.contains("CHART_PATH"));
    EXPECT_TRUE(output.Names().empty()) << "neither the PDF nor the intermediate metafile is left";
    for (const char* format : {"png", "emf+", "wmf"}) {
        SCOPED_TRACE(format);
        const PlotResult other = Plot(plugin, Characteristic(format), output.File(std::string("chart_") + format));
        EXPECT_FALSE(other.path.empty());
        EXPECT_TRUE(fs::exists(other.path));
    }
    // The library appearing later changes nothing: its loading was tried once.
    fs::copy_file(TULVAR_PDFLIB_MODULE, LibraryCopy());
    EXPECT_EQ(Plot(plugin, Characteristic("pdf"), output.File("again")).path, "");
    EXPECT_FALSE(LibraryLoaded());
}

TEST_F(PluginCopyTest, LibraryIsLoadedOnFirstUseAndKept) {
    auto plugin = LoadModule(CopyPlugin(true));
    const PlotResult png = Plot(plugin, Characteristic("png"), output.File("chart"));
    EXPECT_FALSE(png.path.empty());
    EXPECT_FALSE(LibraryLoaded()) << "loaded on the first PDF export only";
    const PlotResult first = Plot(plugin, Characteristic("pdf"), output.File("first"));
    EXPECT_EQ(first.path, output.File("first.pdf"));
    EXPECT_TRUE(LibraryLoaded());
    // With the file gone, only the library already loaded can make the second document.
    fs::remove(LibraryCopy());
    const PlotResult second = Plot(plugin, Characteristic("pdf"), output.File("second"));
    EXPECT_EQ(second.path, output.File("second.pdf"));
    ExpectSoundPdf(second.path, "600 x 450");
}

}  // namespace
