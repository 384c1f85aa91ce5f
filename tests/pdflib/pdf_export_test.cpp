// PDF export of the chart: through the plug-in as the host loads it, compared with the PNG of the
// same chart, and the loading of the library from the plug-in's own folder.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "chart/plot_chart_ctrl.h"
#include "elements/point_elements.h"
#include "host/plugin_loader.h"
#include "tests/encoders/image_decoders.h"
#include "tests/pdflib/pdf_test_support.h"
#include "tests/support/plot_request.h"

namespace {

using namespace pdf_test;
using nlohmann::json;

json Characteristic(const std::string& format) {
    std::ifstream in(std::string(TULVAR_SOURCE_DIR) + "/examples/characteristic.json");
    json description = json::parse(in);
    description["IMAGE_FORMAT"] = format;
    return description;
}

using PlotResult = test_support::PlotRequestResult;

// One "plotImage" request on a fresh plug-in object of `module`.
PlotResult Plot(tulvar_host::PluginModule& module, const json& description, const std::string& outputBase) {
    return test_support::PlotOnce(module, description, outputBase);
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
    // Written by our own page writer: a chart has nothing it leaves to Cairo's surface.
    EXPECT_EQ(info.out.find("Producer:"), std::string::npos) << info.out;

    // Drawn as vectors: no picture on the page, and the dotted grid stroked as lines with the
    // page's own dash pattern (3 on, 3 off in pixels), where its pixel runs would be thousands of
    // one-pixel rectangles.
    const CommandResult images = RunTool("pdfimages", {"-list", plotted.path});
    EXPECT_EQ(std::count(images.out.begin(), images.out.end(), '\n'), 2) << images.out;
    const std::string content = RunTool("qpdf", {"--qdf", "--object-streams=disable", plotted.path, "-"}).out;
    const std::regex rectangle(R"( re\b)"), dotted(R"(\[ *2\.25 +2\.25 *\] +[0-9.]+ d\b)");
    const auto count = [&](const std::regex& op) {
        return std::distance(std::sregex_iterator(content.begin(), content.end(), op), std::sregex_iterator());
    };
    EXPECT_LT(count(rectangle), 100);
    EXPECT_GT(count(dotted), 10);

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

// The sub-paths of a page's content stream as qpdf writes it uncompressed: each the points of its
// path operators in order, and whether it is made of lines only and closed.
struct SubPath {
    std::vector<std::pair<double, double>> points;  // the start, then each operator's end point
    int lines = 0, curves = 0;
    bool closed = false;
};

std::vector<SubPath> PageSubPaths(const std::string& qdf) {
    const size_t begin = qdf.find("%% Contents for page 1");
    const size_t end = qdf.find("endstream", begin);
    std::istringstream tokens(qdf.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    std::vector<SubPath> paths;
    std::vector<double> operands;
    SubPath current;
    auto finish = [&] {
        if (current.points.size() > 1) paths.push_back(current);
        current = SubPath{};
    };
    std::string token;
    while (tokens >> token) {
        char* rest = nullptr;
        const double value = std::strtod(token.c_str(), &rest);
        if (rest != token.c_str() && *rest == '\0') {
            operands.push_back(value);
            continue;
        }
        if (token == "m" && operands.size() == 2) {
            finish();
            current.points.push_back({operands[0], operands[1]});
        } else if (token == "l" && operands.size() == 2 && !current.points.empty()) {
            current.points.push_back({operands[0], operands[1]});
            ++current.lines;
        } else if (token == "c" && operands.size() == 6 && !current.points.empty()) {
            current.points.push_back({operands[4], operands[5]});
            ++current.curves;
        } else if (token == "h") {
            current.closed = true;
            finish();
        } else {
            finish();
        }
        operands.clear();
    }
    finish();
    return paths;
}

// A marker that a reader zooms into stays round: the operating point's circle (10 pixels, so
// its outline runs through pixel centres 4.5 pixels from the middle) is drawn with Bezier curves
// on that circle, and no closed outline on the page is a polygon of pixel-sized steps.
TEST_F(PdfExportTest, RoundShapesAreCurvesOnThePage) {
    std::ifstream in(std::string(TULVAR_SOURCE_DIR) + "/examples/pump_operating_point.json");
    json description = json::parse(in);
    description["IMAGE_FORMAT"] = "pdf";
    const PlotResult pdf = Plot(*module, description, folder.File("pump"));
    ASSERT_FALSE(pdf.path.empty());
    const std::string qdf = RunTool("qpdf", {"--qdf", "--object-streams=disable", pdf.path, "-"}).out;
    const std::vector<SubPath> paths = PageSubPaths(qdf);
    ASSERT_GT(paths.size(), 20u);
    constexpr double kMarkerRadius = 4.5 * 0.75;  // points
    int circles = 0;
    for (const SubPath& path : paths) {
        const auto& p = path.points;
        const bool backToStart = std::hypot(p.back().first - p.front().first, p.back().second - p.front().second) < 0.01;
        double longest = 0;
        for (size_t i = 1; i < p.size(); ++i)
            longest = std::max(longest, std::hypot(p[i].first - p[i - 1].first, p[i].second - p[i - 1].second));
        EXPECT_FALSE(path.curves == 0 && path.lines >= 8 && (path.closed || backToStart) && longest < 2.5)
            << "a polygon of pixel steps starting at " << p[0].first << " " << p[0].second;
        if (path.lines > 0 || path.curves < 4) continue;
        double cx = 0, cy = 0;
        for (size_t i = 1; i < p.size(); ++i) cx += p[i].first, cy += p[i].second;
        cx /= static_cast<double>(p.size() - 1), cy /= static_cast<double>(p.size() - 1);
        const bool onCircle = std::all_of(p.begin(), p.end(), [&](const auto& q) {
            return std::fabs(std::hypot(q.first - cx, q.second - cy) - kMarkerRadius) < 0.02;
        });
        circles += onCircle;
    }
    // Its fill and its outline.
    EXPECT_EQ(circles, 2);
}

// A dashed zig-zag of a hundred samples on every pixel column goes back and forth on each column:
// the page draws the union of those passes' dashes, so its path grows with the columns, not the
// samples (and the page stays what the PNG shows; the folding itself is tested with the geometry).
TEST_F(PdfExportTest, ADenseDashedZigZagCostsThePageItsColumnsNotItsSamples) {
    constexpr int kSamples = 80000;
    json points = json::array();
    for (int i = 0; i < kSamples; ++i) points.push_back({{"X", i}, {"Y", (i % 2) * 10}});
    const json description = {{"PIC_WIDTH", 800}, {"PIC_HEIGHT", 300}, {"GDIPLUS", true}, {"IMAGE_FORMAT", "pdf"},
                              {"CHART_MIN_X", 0}, {"CHART_MAX_X", kSamples}, {"CHART_MIN_Y", 0}, {"CHART_MAX_Y", 100},
                              {"DATA", {{{"R", 0}, {"G", 0}, {"B", 200}, {"PEN_STYLE", 1}, {"DATA", points}}}}};
    const PlotResult pdf = Plot(*module, description, folder.File("zigzag"));
    ASSERT_FALSE(pdf.path.empty());
    ExpectSoundPdf(pdf.path, "600 x 225");
    const std::string qdf = RunTool("qpdf", {"--qdf", "--object-streams=disable", pdf.path, "-"}).out;
    int lines = 0;
    for (const SubPath& path : PageSubPaths(qdf)) lines += path.lines;
    EXPECT_GT(lines, 800);
    EXPECT_LT(lines, kSamples / 2);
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

// Copies of the plug-in and the platform library it needs in a folder of their own, with or
// without the PDF library beside them.
class PluginCopyTest : public testing::Test {
protected:
    std::string CopyPlugin(bool withLibrary) {
        fs::copy_file(TULVAR_PLUGIN_MODULE, folder.Path() / "tulvar_plugin.so");
        fs::copy_file(TULVAR_PLATFORM_LIBRARY, folder.Path() / fs::path(TULVAR_PLATFORM_LIBRARY).filename());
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
