// The chart's EMF and EMF+ files played back by our player, compared by structure with the picture
// the raster export paints of the same chart: where each colour lies and how much of it there is,
// the curves at their mapped points, the markers at their centres, and the boxes the texts cover.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <variant>

#include "platform/metafile_reader/metafile_player.h"
#include "tests/metafile/chart_sample.h"
#include "tests/metafile/metafile_test_support.h"

namespace {

using chart_sample::SampleChart;
using platform::metafile::testing::TempDir;
namespace reader = platform::metafile_reader;

// The tolerance. While recording, text is placed on the graphics side, which rounds half a text
// width up where the device context rounds it down, so a centred text may stand a pixel off; and
// an EMF-only file carries graphics lines as GDI polylines. So: every box edge within 2 pixels,
// a colour matches within 16 per channel, and the pixels of a colour (or of text) number the
// same within 5 % (text: 15 %).
constexpr int kPositionTolerance = 2;
constexpr int kColourTolerance = 16;
constexpr double kColourCountTolerance = 0.05;
constexpr double kTextCountTolerance = 0.15;

struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB

    explicit Picture(platform::RasterTarget& target) {
        const platform::ImageView view = target.Image();
        width = view.width;
        height = view.height;
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(view.pixels) + y * view.stride);
            for (int x = 0; x < width; ++x) pixels.push_back(row[x] & 0xFFFFFF);
        }
    }
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

uint32_t Rgb(platform::COLORREF c) { return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF); }

int Distance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift : {0, 8, 16}) worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

bool IsDark(uint32_t p) { return (p & 0xFF) < 0x80 && (p >> 8 & 0xFF) < 0x80 && (p >> 16 & 0xFF) < 0x80; }

struct Coverage {
    int count = 0;
    platform::Rect box{1 << 30, 1 << 30, -1, -1};  // inclusive
};

template <class Match>
Coverage Cover(const Picture& p, const platform::Rect& region, Match match) {
    Coverage c;
    for (int y = std::max(region.top, 0); y < std::min(region.bottom, p.height); ++y)
        for (int x = std::max(region.left, 0); x < std::min(region.right, p.width); ++x)
            if (match(p.At(x, y))) {
                ++c.count;
                c.box = platform::Rect{std::min(c.box.left, x), std::min(c.box.top, y), std::max(c.box.right, x),
                                       std::max(c.box.bottom, y)};
            }
    return c;
}

void ExpectSameCoverage(const Coverage& played, const Coverage& painted, double countTolerance) {
    ASSERT_GT(painted.count, 0) << "the painted chart shows nothing here to compare";
    EXPECT_NEAR(played.count, painted.count, countTolerance * painted.count);
    EXPECT_NEAR(played.box.left, painted.box.left, kPositionTolerance);
    EXPECT_NEAR(played.box.top, painted.box.top, kPositionTolerance);
    EXPECT_NEAR(played.box.right, painted.box.right, kPositionTolerance);
    EXPECT_NEAR(played.box.bottom, painted.box.bottom, kPositionTolerance);
}

bool ColourNear(const Picture& p, int x, int y, uint32_t colour, int radius) {
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const int px = x + dx, py = y + dy;
            if (px >= 0 && py >= 0 && px < p.width && py < p.height && Distance(p.At(px, py), colour) <= kColourTolerance)
                return true;
        }
    return false;
}

struct PlaybackCase {
    const char* name;
    const char* format;
    bool gdiPlus;  // how the export draws the elements: "emf" leaves GDI, "emf+" forces GDI+
    int smoothing;
    friend void PrintTo(const PlaybackCase& c, std::ostream* os) { *os << c.name; }
};

class ChartPlayback : public ::testing::TestWithParam<PlaybackCase> {
protected:
    void SetUp() override {
        sample.chart.m_bGdiPlus = GetParam().gdiPlus;
        sample.chart.m_nSmoothingMode = GetParam().smoothing;
        sample.solid.m_bGdiplusCurve = true;  // a cardinal curve where the elements draw with GDI+
        TempDir dir;
        const std::string path = dir / "chart.emf";
        ASSERT_TRUE(sample.chart.Export(path, GetParam().format));
        auto bytes = reader::ReadFile(path);
        ASSERT_TRUE(std::holds_alternative<std::vector<uint8_t>>(bytes));
        auto parsed = reader::ParseMetafile(std::get<std::vector<uint8_t>>(bytes));
        ASSERT_TRUE(std::holds_alternative<reader::ParsedMetafile>(parsed)) << std::get<std::string>(parsed);
        auto target = reader::PlayMetafile(std::get<reader::ParsedMetafile>(parsed), chart_sample::kWidth,
                                           chart_sample::kHeight);
        ASSERT_NE(target, nullptr);
        played.emplace(*target);
        auto reference = sample.Paint(GetParam().gdiPlus);
        ASSERT_NE(reference, nullptr);
        painted.emplace(*reference);
    }

    SampleChart sample;
    std::optional<Picture> played, painted;
};

const PlaybackCase kPlaybackCases[] = {
    {"EmfOnly", "emf", false, 0},
    {"EmfPlusDual", "emf+", true, 0},
    {"EmfPlusDualAntialiased", "emf+", true, 4},
};
INSTANTIATE_TEST_SUITE_P(Forms, ChartPlayback, ::testing::ValuesIn(kPlaybackCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(ChartPlayback, EveryColourCoversTheSamePlace) {
    const platform::Rect all{0, 0, chart_sample::kWidth, chart_sample::kHeight};
    using namespace chart_sample;
    for (platform::COLORREF c :
         {kAreaFill, kBarFill, kSolidCurve, kDashedCurve, kSecondAxisCurve, kMarkerFill, kMarkerLine}) {
        SCOPED_TRACE(::testing::Message() << "colour 0x" << std::hex << Rgb(c));
        const auto match = [c](uint32_t p) { return Distance(p, Rgb(c)) <= kColourTolerance; };
        ExpectSameCoverage(Cover(*played, all, match), Cover(*painted, all, match), kColourCountTolerance);
    }
}

TEST_P(ChartPlayback, CurvesPassTheirMappedPointsAndMarkersSitOnTheirs) {
    const CPlotChartCtrl& chart = sample.chart;
    int checked = 0;
    for (const CPointHost* curve : {static_cast<const CPointHost*>(&sample.solid), static_cast<const CPointHost*>(&sample.dashed),
                                    static_cast<const CPointHost*>(&sample.second)}) {
        const uint32_t colour = Rgb(curve->m_style.m_crLine);
        for (const CPlotPoint& p : curve->m_points) {
            const int x = chart.XToPixel(p.x), y = YToPixelOnAxis(chart, p.y, curve->m_nAxis);
            // A dash gap or a later element may hide the point; compare where the painting shows it.
            if (!ColourNear(*painted, x, y, colour, 1)) continue;
            ++checked;
            EXPECT_TRUE(ColourNear(*played, x, y, colour, kPositionTolerance))
                << curve->m_strName << " at " << x << "," << y;
        }
    }
    EXPECT_GT(checked, 20);
    for (const CPlotPoint& p : sample.markers.m_points) {
        const int x = chart.XToPixel(p.x), y = chart.YToPixel(p.y);
        EXPECT_TRUE(ColourNear(*played, x, y, Rgb(chart_sample::kMarkerFill), 1)) << "marker at " << x << "," << y;
        // The marker's box: its fill and outline, as painted.
        const platform::Rect around{x - 8, y - 8, x + 9, y + 9};
        const auto inked = [](uint32_t c) {
            return Distance(c, Rgb(chart_sample::kMarkerFill)) <= kColourTolerance ||
                   Distance(c, Rgb(chart_sample::kMarkerLine)) <= kColourTolerance;
        };
        ExpectSameCoverage(Cover(*played, around, inked), Cover(*painted, around, inked), kColourCountTolerance);
    }
}

TEST_P(ChartPlayback, TextsCoverTheSameBoxes) {
    const platform::Rect plot = sample.chart.m_rcPlot;
    const int ticks = 2 * sample.chart.m_nXTickLength + 1;
    const int noteX = sample.chart.XToPixel(200), noteY = sample.chart.YToPixel(600);
    struct Region {
        const char* what;
        platform::Rect box;
    };
    // Inside the frame, clear of the axis lines and their ticks.
    const Region regions[] = {
        {"x tick labels and title", {2, plot.bottom + ticks, chart_sample::kWidth - 2, chart_sample::kHeight - 2}},
        {"y tick labels and title", {2, 2, plot.left - ticks, plot.bottom}},
        {"second axis tick labels and title", {plot.right + ticks, 2, chart_sample::kWidth - 2, plot.bottom}},
        {"text element", {noteX - 4, noteY - 4, noteX + 120, noteY + 20}},
    };
    for (const Region& r : regions) {
        SCOPED_TRACE(r.what);
        ExpectSameCoverage(Cover(*played, r.box, IsDark), Cover(*painted, r.box, IsDark), kTextCountTolerance);
    }
}

}  // namespace
