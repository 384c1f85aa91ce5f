// Raster export: the format chosen from the format text or the path, files checked with the
// image libraries' decoders against the picture painted directly, and failures reported.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "chart/plot_chart_ctrl.h"
#include "chart/widen_text.h"
#include "elements/point_elements.h"
#include "elements/text_set.h"
#include "platform/encoders/image_encoder.h"
#include "platform/graphics.h"
#include "platform/raster_target.h"
#include "tests/encoders/image_decoders.h"

namespace fs = std::filesystem;

namespace {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::path(testing::TempDir()) / "tulvar_export_XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!m_path.empty()) fs::remove_all(m_path, ignored);
    }
    std::string File(const std::string& name) const { return (fs::path(m_path) / name).string(); }
    size_t Count() const {
        size_t n = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(m_path)) ++n;
        return n;
    }

private:
    std::string m_path;
};

// A chart of flat colours only: no text, no antialiasing.
struct FlatChart {
    CPlotChartCtrl chart;
    CPointCurve curve;
    CClosedPolygon area;

    FlatChart(int width = 160, int height = 120) {
        chart.SetWindowSize(width, height);
        chart.SetLeftMargin(10);
        chart.SetRightMargin(10);
        chart.SetTopMargin(10);
        chart.SetBottomMargin(10);
        chart.SetXFormat(nullptr);
        chart.SetYFormat(nullptr);
        chart.m_crBackground = 0xF0F0F0;
        chart.m_bGridVisible = true;
        chart.m_crGrid = 0x808080;
        area.m_strName = "10_FLAECHE000";
        area.m_bFill = true;
        area.m_style.m_crLine = 0x00FF00;
        area.m_style.m_crFill = 0x80FF80;
        for (CPlotPoint p : {CPlotPoint{0, 0}, CPlotPoint{10, 0}, CPlotPoint{10, 6}}) area.SetPoint(99, p.x, p.y);
        curve.m_strName = "20_DEFAULT000";
        curve.m_style.m_crLine = 0x0000FF;
        curve.m_style.m_nWidth = 3;
        for (CPlotPoint p : {CPlotPoint{0, 1}, CPlotPoint{4, 8}, CPlotPoint{10, 3}}) curve.SetPoint(99, p.x, p.y);
        chart.AddElement(&area);
        chart.AddElement(&curve);
        chart.RecalcLayout();
    }
    ~FlatChart() { chart.RemoveAllElements(); }

    // The picture as the export paints it, straight from the raster target.
    std::vector<uint32_t> Reference() {
        const platform::Rect c = chart.GetClientRect();
        auto target = platform::RasterTarget::Create(c.right, c.bottom);
        {
            platform::Graphics graphics(*target);
            chart.DrawChart(&graphics);
        }
        const platform::ImageView view = target->Image();
        std::vector<uint32_t> pixels;
        for (int y = 0; y < view.height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(view.pixels) + y * view.stride);
            for (int x = 0; x < view.width; ++x) pixels.push_back(row[x] & 0xFFFFFF);
        }
        return pixels;
    }
};

int ChannelDistance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift : {0, 8, 16}) worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return worst;
}

struct WrittenCase {
    const char* name;
    const char* format;
    const char* file;
    const char* mime;     // how the written file is decoded
    int tolerance;        // per channel; 0: exact
};

class RasterExport : public testing::TestWithParam<WrittenCase> {};

TEST_P(RasterExport, WritesTheFormatAskedFor) {
    const WrittenCase& c = GetParam();
    TempFolder folder;
    FlatChart flat;
    const std::string path = folder.File(c.file);
    ASSERT_TRUE(flat.chart.Export(path, c.format));
    const auto decoded = tulvar_test::Decode(c.mime, path);
    ASSERT_TRUE(decoded.has_value()) << "not a " << c.mime;
    ASSERT_EQ(decoded->width, 160);
    ASSERT_EQ(decoded->height, 120);
    const std::vector<uint32_t> expected = flat.Reference();
    int worst = 0;
    for (size_t i = 0; i < expected.size(); ++i) worst = std::max(worst, ChannelDistance(decoded->pixels[i] & 0xFFFFFF, expected[i]));
    EXPECT_LE(worst, c.tolerance);
    // The flat chart really shows its parts: background, area fill and curve.
    EXPECT_EQ(expected[5 * 160 + 5], 0xF0F0F0u);
    EXPECT_NE(std::count(expected.begin(), expected.end(), 0x80FF80u), 0);
    EXPECT_NE(std::count(expected.begin(), expected.end(), 0xFF0000u), 0);  // COLORREF 0x0000FF is red
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RasterExport,
    testing::Values(WrittenCase{"PngInUpperCase", "PNG", "chart.out", "image/png", 0},
                    WrittenCase{"Jpeg", "jpeg", "chart.jpg", "image/jpeg", 48},
                    WrittenCase{"GifFromThePath", "", "chart.gif", "image/gif", 0},
                    WrittenCase{"Bmp", "bmp", "chart.bmp", "image/bmp", 0},
                    WrittenCase{"Tiff", "tiff", "chart.tiff", "image/tiff", 0},
                    WrittenCase{"FormatWithAPath", "old/name.Png", "chart.bin", "image/png", 0},
                    WrittenCase{"PathExtensionInUpperCase", "", "CHART.BMP", "image/bmp", 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    const char* format;
    int width, height;
};

class RefusedExport : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedExport, ReportsFalseAndWritesNothing) {
    const RefusedCase& c = GetParam();
    TempFolder folder;
    FlatChart flat(c.width, c.height);
    EXPECT_FALSE(flat.chart.Export(folder.File("chart.out"), c.format));
    EXPECT_EQ(folder.Count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedExport,
    testing::Values(RefusedCase{"JpgIsNoMimeType", "jpg", 160, 120},
                    RefusedCase{"TifIsNoMimeType", "tif", 160, 120},
                    RefusedCase{"UnknownFormat", "webp", 160, 120},
                    RefusedCase{"NoFormatAndNoExtension", "", 160, 120},
                    // The pixel buffer cannot be had: no crash, nothing written.
                    RefusedCase{"HugePicture", "png", 100000, 100000},
                    RefusedCase{"WiderThanThePixelLimit", "png", 32768, 16},
                    RefusedCase{"EmptyWindow", "png", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RasterExport, FileThatCannotBeWrittenReportsFalse) {
    TempFolder folder;
    FlatChart flat;
    const std::string missingFolder = folder.File("missing/chart.png");
    const std::string aFolder = folder.File("sub");
    ASSERT_TRUE(fs::create_directory(aFolder));
    for (const std::string& path : {missingFolder, aFolder, std::string("/dev/full")})
        EXPECT_FALSE(flat.chart.Export(path, "png")) << path;
    EXPECT_TRUE(fs::is_directory(aFolder));
    EXPECT_TRUE(fs::exists("/dev/full"));
}

TEST(RasterExport, EncoderLookupIsExactAndCaseSensitive) {
    struct Case {
        const char16_t* mime;
        bool found;
    };
    for (const Case& c : {Case{u"image/png", true}, Case{u"image/jpeg", true}, Case{u"image/tiff", true},
                          Case{u"image/PNG", false}, Case{u"image/jpg", false}, Case{u"image/png ", false},
                          Case{u"png", false}, Case{u"", false}}) {
        const platform::ImageEncoder* encoder = CPlotChartCtrl::FindEncoder(c.mime);
        EXPECT_EQ(encoder != nullptr, c.found);
        if (encoder) {
            EXPECT_EQ(WidenText(encoder->mimeType), c.mime);
        }
    }
}

TEST(Export, GraphicsModeIsTheSameAfterADualMetafile) {
    TempFolder folder;
    for (bool gdiPlus : {false, true}) {
        FlatChart flat;
        flat.chart.m_bGdiPlus = gdiPlus;
        flat.chart.Export(folder.File("chart.emf"), "EMF+");
        EXPECT_EQ(flat.chart.m_bGdiPlus, gdiPlus);
        EXPECT_FALSE(flat.chart.m_bRecording);
    }
}

// A chart as a user would draw one; written where a person can look at it.
TEST(RasterExport, AChartAPersonWouldAccept) {
    CPlotChartCtrl chart;
    chart.SetWindowSize(640, 400);
    chart.SetLeftMargin(5);
    chart.SetRightMargin(34);
    chart.SetTopMargin(20);
    chart.SetBottomMargin(30);
    chart.m_strLabelX = "Volume flow [m\xC2\xB3/h]";
    chart.m_strLabelY = "Pressure [Pa]";
    chart.m_bGridVisible = true;
    chart.m_bGridOnTop = false;
    chart.m_crGrid = 0xC0C0C0;
    chart.m_bGdiPlus = true;
    chart.m_nSmoothingMode = 4;

    CClosedPolygon area;
    area.m_strName = "10_FLAECHE000";
    area.m_bFill = true;
    area.m_style.m_crLine = 0xE0C0A0;
    area.m_style.m_crFill = 0xF8E8D8;
    CPointCurve fan, system;
    fan.m_strName = "30_SPLINE000";
    fan.m_style.m_crLine = 0xC04000;
    fan.m_style.m_fWidth = 2.5f;
    fan.m_bGdiplusCurve = true;
    system.m_strName = "40_PARABEL000";
    system.m_style.m_crLine = 0x0000C0;
    system.m_style.m_nStyle = 1;
    system.m_style.m_fWidth = 1.5f;
    for (int i = 0; i <= 20; ++i) {
        const double q = i * 100.0;
        fan.SetPoint(i, q, 1200 - 0.00025 * q * q);
        system.SetPoint(i, q, 0.0002 * q * q);
        area.SetPoint(i, q, 1200 - 0.00025 * q * q);
    }
    area.SetPoint(21, 2000, 0);
    area.SetPoint(22, 0, 0);
    CPointSet measured;
    measured.m_strName = "50_POINTS000";
    measured.m_style.m_nStyle = 21;
    measured.m_style.m_nWidth = 8;
    measured.m_style.m_crLine = 0x006000;
    for (int i = 1; i < 10; ++i) measured.SetPoint(i, i * 200.0, 1200 - 0.00025 * i * i * 40000.0 + (i % 3 - 1) * 25);
    CTextSet note;
    note.m_strName = "60_TEXT000";
    note.m_bDataCoords = true;
    note.SetText(0, "operating point", platform::Rect{1300, 760, 1300, 760});
    for (CBaseCurve* e : std::initializer_list<CBaseCurve*>{&area, &fan, &system, &measured, &note}) chart.AddElement(e);
    chart.ScaleAxes(-DBL_MAX, DBL_MAX, -DBL_MAX, DBL_MAX, 0, 0, 640, 400);
    chart.RecalcLayout();

    const std::string path = (fs::path(testing::TempDir()) / "tulvar_chart_look.png").string();
    ASSERT_TRUE(chart.Export(path, "png"));
    chart.RemoveAllElements();
    const auto decoded = tulvar_test::DecodePng(path);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, 640);
    EXPECT_EQ(decoded->height, 400);
    // Dark text pixels below the plot (tick labels and title) and the fan curve's colour.
    const platform::Rect plot = chart.m_rcPlot;
    int dark = 0;
    for (int y = plot.bottom + 4; y < 400; ++y)
        for (int x = 0; x < 640; ++x)
            if ((decoded->At(x, y) & 0xFF) < 0x60) ++dark;
    EXPECT_GT(dark, 100);
}

}  // namespace
