// Painting and encoding one 800 x 600 chart with a few hundred curve points. Paint and encode are
// measured separately, so later changes can be told apart.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "chart/plot_chart_ctrl.h"
#include "elements/point_elements.h"
#include "platform/encoders/image_encoder.h"
#include "platform/graphics.h"
#include "platform/raster_target.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
// The samples include both ends of the flow range, so 300 points span 299 intervals.
constexpr int kCurvePoints = 300;

// A chart as a request builds one: an area, two sampled curves, markers, grid and titles.
struct BenchChart {
    // The elements are members beside the chart, which is handed only their addresses. The
    // destructor therefore has to empty the chart while they still exist.
    CPlotChartCtrl chart;
    CClosedPolygon area;
    CPointCurve fan, system;
    CPointSet points;

    explicit BenchChart(bool gdiPlus) {
        chart.SetWindowSize(kWidth, kHeight);
        chart.SetLeftMargin(5);
        chart.SetRightMargin(34);
        chart.SetTopMargin(20);
        chart.SetBottomMargin(30);
        chart.m_strLabelX = "Volume flow [m\xC2\xB3/h]";
        chart.m_strLabelY = "Pressure [Pa]";
        chart.m_bGridVisible = true;
        chart.m_bGridOnTop = false;
        chart.m_crGrid = 0xC0C0C0;
        chart.m_bGdiPlus = gdiPlus;
        chart.m_nSmoothingMode = gdiPlus ? 4 : 0;
        area.m_strName = "10_FLAECHE000";
        area.m_bFill = true;
        area.m_style.m_crFill = 0xF8E8D8;
        fan.m_strName = "30_SPLINE000";
        fan.m_style.m_crLine = 0xC04000;
        fan.m_style.m_nWidth = 2;
        fan.m_style.m_fWidth = 2.0f;
        system.m_strName = "40_PARABEL000";
        system.m_style.m_crLine = 0x0000C0;
        system.m_style.m_nStyle = 1;
        points.m_strName = "50_POINTS000";
        points.m_style.m_nStyle = 21;
        points.m_style.m_nWidth = 8;
        for (int i = 0; i < kCurvePoints; ++i) {
            // Dividing by 299 rather than 300 makes the last sample land exactly on the right
            // edge: i = 0 gives 0 and i = 299 gives 2000.
            const double q = 2000.0 * i / (kCurvePoints - 1);
            // A falling parabola with a ripple of 20 either way. Without the ripple it runs from
            // 1200 at q = 0 down to 200 at q = 2000, while the rising system curve goes from 0 to
            // 800, so the two cross.
            fan.SetPoint(i, q, 1200 - 0.00025 * q * q + 20 * std::sin(q / 50));
            system.SetPoint(i, q, 0.0002 * q * q);
            area.SetPoint(i, q, 1200 - 0.00025 * q * q);
            // Every 30th sample gets a marker, with the index packed to 0..9. The last one comes
            // from i = 270, at q of about 1806, so none sits on the right edge.
            if (i % 30 == 0) points.SetPoint(i / 30, q, 1200 - 0.00025 * q * q);
        }
        // Indices 300 and 301 follow the last sample and take the outline down to the axis and
        // back to the origin; otherwise the polygon would close straight from (2000, 200) to (0,
        // 1200).
        area.SetPoint(kCurvePoints, 2000, 0);
        area.SetPoint(kCurvePoints + 1, 0, 0);
        // The list type is spelled out because pointers to different element classes give no
        // common type to deduce.
        for (CBaseCurve* e : std::initializer_list<CBaseCurve*>{&area, &fan, &system, &points}) chart.AddElement(e);
        chart.ScaleAxes(-DBL_MAX, DBL_MAX, -DBL_MAX, DBL_MAX, 0, 0, kWidth, kHeight);
        chart.RecalcLayout();
    }
    ~BenchChart() { chart.RemoveAllElements(); }

    std::unique_ptr<platform::RasterTarget> Paint() {
        auto target = platform::RasterTarget::Create(kWidth, kHeight);
        platform::Graphics graphics(*target);
        chart.DrawChart(&graphics);
        return target;
    }
};

// range(0): 0 device-context curves, 1 antialiased graphics curves.
void BM_PaintChart(benchmark::State& state) {
    BenchChart bench(state.range(0) != 0);
    for (auto _ : state) {
        // Each pass creates and frees its own picture, so that cost is part of the measured time;
        // building the chart is not.
        auto target = bench.Paint();
        benchmark::DoNotOptimize(target->Image().pixels);
    }
    state.SetLabel(state.range(0) != 0 ? "graphics curves" : "device-context curves");
}
BENCHMARK(BM_PaintChart)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// range(0): index into the encoder list.
void BM_EncodeChart(benchmark::State& state) {
    const auto encoders = platform::ImageEncoders();
    // The registration below runs indices 0 to 4, so the encoder list needs at least five entries.
    const platform::ImageEncoder& encoder = encoders[static_cast<size_t>(state.range(0))];
    BenchChart bench(true);
    auto target = bench.Paint();
    char path[] = "/tmp/tulvar_bench_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    // Only the unique name is wanted. The encoder takes a path, and every pass writes to the same
    // one.
    close(fd);
    for (auto _ : state) {
        if (!encoder.encode(target->Image(), path)) {
            state.SkipWithError("encoding failed");
            // Leaves the loop rather than the function, so that the temporary file is still
            // removed below.
            break;
        }
    }
    unlink(path);
    state.SetLabel(std::string(encoder.mimeType));
}
BENCHMARK(BM_EncodeChart)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
