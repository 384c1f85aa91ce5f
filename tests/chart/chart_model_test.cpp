/*
 * Checks what a chart keeps between paintings: its elements, margins and formats, tick font,
 * defaults and window size. Elements are held by pointer in a map sorted by key, and that order is
 * also the drawing order, so the map tests read it back through KeysOf. The setter tests first
 * give a member a known value, then show that a refused argument leaves it alone. Nothing is drawn
 * here; the tests read the chart's members directly.
 */
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chart/plot_chart_ctrl.h"
#include "elements/point_elements.h"
#include "elements/text_set.h"

namespace {

std::vector<std::string> KeysOf(const CPlotChartCtrl& chart) {
    std::vector<std::string> keys;
    for (const auto& entry : chart.Elements()) keys.push_back(entry.first);
    return keys;
}

// ---- The element map ---------------------------------------------------------------------------

TEST(ElementMap, LayerNamesSortInDrawingOrder) {
    const std::vector<std::string> drawingOrder = {
        "10_FLAECHE000", "15_BAR000",  "20_DEFAULT000", "30_SPLINE000",  "40_PARABEL000",
        "50_CURVE_000",  "50_POINTS000", "60_TEXT000",  "70_PARABEL_BP", "70_POINT_BP"};
    // The chart is given raw pointers, so these own the curves; declared before the chart, they
    // also outlive it.
    std::vector<std::unique_ptr<CPointCurve>> curves;
    CPlotChartCtrl chart;
    // Inserted back to front, so that the order read back cannot be the order of insertion.
    for (auto key = drawingOrder.rbegin(); key != drawingOrder.rend(); ++key) {
        curves.push_back(std::make_unique<CPointCurve>());
        chart.SetElement(*key, curves.back().get());
    }
    EXPECT_EQ(KeysOf(chart), drawingOrder);
}

TEST(ElementMap, KeysCompareByUnsignedByte) {
    // Each pair: the first sorts before the second.
    const std::pair<std::string, std::string> pairs[] = {
        {"ABC", "abc"}, {"Zeta", "alpha"}, {"50_CURVE", "50_CURVE_000"},
        {"z", "\xC3\xA9"}, {"\x7F", "\x80"}, {"", "0"}};
    // With a signed char, 0x80 would count as -128 and sort before 0x7F; the comparison has to
    // treat bytes as 0 to 255. The second key goes in first here too.
    for (const auto& [first, second] : pairs) {
        CPointCurve a, b;
        CPlotChartCtrl chart;
        chart.SetElement(second, &b);
        chart.SetElement(first, &a);
        EXPECT_EQ(KeysOf(chart), (std::vector<std::string>{first, second})) << first;
    }
}

TEST(ElementMap, SameKeyTwiceKeepsTheFirstObjectWithTheSecondsContent) {
    CPointCurve first, second;
    first.SetPoint(0, 9, 9);
    second.SetPoint(0, 1, 1);
    second.SetPoint(1, 4, 2);
    second.m_style.m_crLine = 0x123456;
    CPlotChartCtrl chart;
    chart.SetElement("30_SPLINE000", &first);
    // A key already in use keeps its object and takes over the content of the new one: the pointer
    // stays &first, while its single point (9, 9) gives way to the two points of second. Code
    // holding the old pointer thus still sees the chart's element.
    chart.SetElement("30_SPLINE000", &second);
    ASSERT_EQ(chart.Elements().size(), 1u);
    EXPECT_EQ(chart.GetElement("30_SPLINE000"), &first);
    EXPECT_EQ(first.m_points, second.m_points);
    EXPECT_EQ(first.m_style.m_crLine, 0x123456u);

    // The same object again changes nothing.
    chart.SetElement("30_SPLINE000", &first);
    EXPECT_EQ(first.m_points.size(), 2u);
}

TEST(ElementMap, AddGetAndRemove) {
    CPlotChartCtrl chart;
    // Null is ignored on both paths instead of being stored under a key.
    chart.AddElement(nullptr);
    chart.SetElement("key", nullptr);
    EXPECT_TRUE(chart.Elements().empty());

    CPointSet set;
    set.m_strName = "50_POINTS000";
    // AddElement takes the key from the element's own name, so the name has to be set before.
    chart.AddElement(&set);
    EXPECT_EQ(chart.GetElement("50_POINTS000"), &set);
    EXPECT_EQ(chart.GetElement("50_points000"), nullptr);
    chart.RemoveAllElements();
    EXPECT_EQ(chart.GetElement("50_POINTS000"), nullptr);
    EXPECT_EQ(set.m_strName, "50_POINTS000");  // the element itself is left alone
}

// ---- Setters -----------------------------------------------------------------------------------

TEST(Setters, MarginsAcceptZeroTo9999) {
    using Setter = void (CPlotChartCtrl::*)(int);
    const std::pair<Setter, int CPlotChartCtrl::*> margins[] = {
        {&CPlotChartCtrl::SetLeftMargin, &CPlotChartCtrl::m_nLeftMargin},
        {&CPlotChartCtrl::SetRightMargin, &CPlotChartCtrl::m_nRightMargin},
        {&CPlotChartCtrl::SetTopMargin, &CPlotChartCtrl::m_nTopMargin},
        {&CPlotChartCtrl::SetBottomMargin, &CPlotChartCtrl::m_nBottomMargin}};
    const std::pair<int, bool> values[] = {{0, true},      {9999, true},     {17, true},
                                           {-1, false},    {10000, false},   {INT_MIN, false},
                                           {INT_MAX, false}};
    for (const auto& [set, field] : margins) {
        for (const auto& [value, accepted] : values) {
            CPlotChartCtrl chart;
            // 55 is none of the values tried, so a refused value and an accepted one cannot look
            // alike.
            chart.*field = 55;
            (chart.*set)(value);
            EXPECT_EQ(chart.*field, accepted ? value : 55) << value;
        }
    }
}

TEST(Setters, BackgroundModeIsOneOrTwo) {
    const std::pair<int, bool> modes[] = {{1, true}, {2, true}, {0, false}, {3, false}, {-2, false}};
    for (const auto& [mode, accepted] : modes) {
        CPlotChartCtrl chart;
        chart.m_nBkMode = 2;
        // Going from 2 to 1 first proves that 1 is accepted; the row {1, true} alone could not
        // tell that from a refusal, as both would end at 1.
        chart.SetBkMode(1);
        chart.SetBkMode(mode);
        EXPECT_EQ(chart.m_nBkMode, accepted ? mode : 1) << mode;
    }
}

struct FormatCase {
    // A star is refused because it would consume an int argument that is not passed, and %n
    // because it writes through a pointer. %% prints a percent sign and does not count as a
    // conversion, so "%%%g%%" holds just one and passes.
    const char* format;
    bool accepted;
};

// The tick format reaches a printf-style formatter: everything but one double conversion with
// flags, width and precision is refused.
const FormatCase kFormatCases[] = {
    {"%#.1f", true},        {"%.3f m", true},       {"%g", true},         {"%e", true},
    {"%E", true},           {"%F", true},           {"%G", true},         {"%a", true},
    {"%A", true},           {"100%% = %+08.2e", true}, {"%-10.4E|", true}, {"% .f", true},
    {"%%%g%%", true},       {"%#.100000f", true},   {"%100000f", true},
    {"%99999999999999999999.99999999999999999999f", true},
    {"%s", false},          {"%d", false},          {"%f %f", false},     {"%.3f%n", false},
    {"%n", false},          {"%*f", false},         {"%.*f", false},      {"%lf", false},
    {"%Lf", false},         {"%hf", false},         {"%1$f", false},      {"%'f", false},
    {"", false},            {"metres", false},      {"%", false},         {"%.2", false},
    {"%f%", false},         {"%%", false},          {"%c", false},        {"%p", false},
    {"%x", false},
};

TEST(Setters, TickFormats) {
    for (const FormatCase& c : kFormatCases) {
        CPlotChartCtrl chart;
        chart.SetXFormat("%.2e");
        chart.SetYFormat("%.2e");
        chart.SetXFormat(c.format);
        chart.SetYFormat(c.format);
        const std::string expected = c.accepted ? c.format : "%.2e";
        EXPECT_EQ(chart.m_strXFormat, expected) << c.format;
        EXPECT_EQ(chart.m_strYFormat, expected) << c.format;
    }
    CPlotChartCtrl chart;
    // Unlike a refused text, null clears the format, and a label made with no format is empty.
    chart.SetXFormat(nullptr);
    chart.SetYFormat(nullptr);
    EXPECT_EQ(chart.m_strXFormat, "");
    EXPECT_EQ(chart.m_strYFormat, "");
    EXPECT_EQ(chart.FormatTickLabel(AXIS_X, 2.5), "");
}

// ---- Fonts -------------------------------------------------------------------------------------

TEST(Fonts, TickFontScalesTheDefaultGuiFont) {
    struct {
        // The height is the factor times the default -11, cut toward zero and held within the int
        // range: 1.5 gives -16.5 and so -16, while -1e300 turns positive and stops at INT_MAX. NaN
        // gives 0. The face name is cut to 31 characters, as a LOGFONT has room for 32 with the
        // terminator.
        double factor;
        const char* face;
        int height;
        const char* expectedFace;
    } cases[] = {
        {1.0, "", -11, "Arial"},
        {2.0, "Courier New", -22, "Courier New"},
        {1.5, "", -16, "Arial"},  // truncated toward zero
        {std::nan(""), "", 0, "Arial"},
        {1e300, "", INT_MIN, "Arial"},
        {-1e300, "", INT_MAX, "Arial"},
        {1.0, "A face name far longer than thirty-one bytes", -11,
         "A face name far longer than thi"},
    };
    for (const auto& c : cases) {
        CPlotChartCtrl chart;
        chart.SetLabelFont(c.factor, 12, c.face);
        ASSERT_NE(chart.GetTickFont(), nullptr);
        EXPECT_EQ(chart.GetTickFont()->GetLogFont().lfHeight, c.height) << c.factor;
        EXPECT_EQ(chart.GetTickFont()->GetLogFont().FaceName(), c.expectedFace);
    }
}

TEST(Fonts, DefaultSettingsAfterAResetKeepTheScaledFont) {
    CPlotChartCtrl chart;
    EXPECT_EQ(chart.GetTickFont()->GetLogFont().lfHeight, -11);
    chart.SetLabelFont(2.0, 12, "");
    EXPECT_EQ(chart.m_strLabelFontName, "Arial");
    EXPECT_EQ(chart.GetTickFont()->GetLogFont().lfHeight, -22);

    chart.ResetChart();
    chart.SetLabelFont(1.0, 12, "");
    // The reset brings back the default settings but not the default font: asking for factor 1.0
    // again matches those settings, and the font stays at -22 instead of returning to -11.
    EXPECT_EQ(chart.GetTickFont()->GetLogFont().lfHeight, -22);
    EXPECT_EQ(chart.m_strLabelFontName, "");
}

// ---- Reset, target, window ---------------------------------------------------------------------

TEST(Reset, RestoresDefaultsAndFreesTheRanges) {
    CPlotChartCtrl chart;
    CPointCurve curve;
    curve.SetPoint(0, 10, 20);
    chart.SetElement("30_SPLINE000", &curve);
    chart.m_rcPlot = {1, 2, 3, 4};
    chart.m_bRecording = true;
    chart.m_bLogX = chart.m_bBackgroundSet = true;
    chart.m_strLabelX = "x";
    chart.m_strXFormat = "%g";
    chart.m_nXTicks = 9;
    chart.ScaleAxes(-DBL_MAX, DBL_MAX, -DBL_MAX, DBL_MAX, 0, 0, 400, 400);
    ASSERT_TRUE(chart.m_bRangesFixed);

    chart.ResetChart();
    EXPECT_TRUE(chart.Elements().empty());
    EXPECT_FALSE(chart.m_bRangesFixed);
    EXPECT_FALSE(chart.m_bLogX);
    EXPECT_FALSE(chart.m_bBackgroundSet);
    EXPECT_EQ(chart.m_strLabelX, "");
    EXPECT_EQ(chart.m_strXFormat, "%#.1f");
    EXPECT_EQ(chart.m_nXTicks, 5);
    EXPECT_EQ(chart.m_dFixMaxY2, DBL_MAX);
    const double ranges[][2] = {{chart.m_dCurMinX, chart.m_dCurMaxX},
                                {chart.m_dCurMinY, chart.m_dCurMaxY},
                                {chart.m_dCurMinY2, chart.m_dCurMaxY2}};
    for (const auto& r : ranges) {
        EXPECT_EQ(r[0], 0.0);
        EXPECT_EQ(r[1], 1.0);
    }
    // The default step follows from the default range and count: (1 - 0) / (5 - 1).
    EXPECT_EQ(chart.m_dXStep, 0.25);
    // The plot area and the recording flag survive the reset; the other members checked here go
    // back to their defaults.
    EXPECT_EQ(chart.m_rcPlot, (platform::Rect{1, 2, 3, 4}));
    EXPECT_TRUE(chart.m_bRecording);
    EXPECT_EQ(chart.m_penAxis.color, 0xFF000000u);
    EXPECT_EQ(chart.m_penAxis.width, 1.0f);
}

TEST(Target, NoDeviceContextWithoutATarget) {
    CPlotChartCtrl chart;
    EXPECT_EQ(chart.GetTarget(), nullptr);
    EXPECT_EQ(chart.GetTargetDC(), nullptr);
    chart.ReleaseTargetDC();
    EXPECT_EQ(chart.GetTargetDC(), nullptr);
}

TEST(Window, ClientRectangleIsThePictureSize) {
    CPlotChartCtrl chart;
    EXPECT_EQ(chart.GetClientRect(), platform::Rect{});
    chart.SetWindowSize(640, 480);
    EXPECT_EQ(chart.GetClientRect(), (platform::Rect{0, 0, 640, 480}));
    // A negative width is held at 0 while the height is still taken.
    chart.SetWindowSize(-5, 480);
    EXPECT_EQ(chart.GetClientRect(), (platform::Rect{0, 0, 0, 480}));
}

struct MapPlotRectCase {
    const char* name;
    // Rectangles are left, top, right, bottom. The plot is scaled by picture size over client
    // size: 400 to 800 turns 40 into 80 and 380 into 760. A client of width 0 offers no factor to
    // scale by and gives an empty rectangle.
    platform::Rect client, plot, picture, expected;
};

const MapPlotRectCase kMapPlotRectCases[] = {
    {"SameSize", {0, 0, 400, 300}, {40, 10, 380, 270}, {0, 0, 400, 300}, {40, 10, 380, 270}},
    {"DoubleSize", {0, 0, 400, 300}, {40, 10, 380, 270}, {0, 0, 800, 600}, {80, 20, 760, 540}},
    {"Truncates", {0, 0, 3, 3}, {1, 1, 2, 2}, {0, 0, 10, 10}, {3, 3, 7, 7}},
    {"EmptyClient", {0, 0, 0, 300}, {40, 10, 380, 270}, {0, 0, 800, 600}, {0, 0, 0, 0}},
    {"ExtremeValuesSaturate", {0, 0, 1, 1}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
     {0, 0, INT_MAX, INT_MAX}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}},
};

class MapPlotRect : public testing::TestWithParam<MapPlotRectCase> {};

TEST_P(MapPlotRect, PlotAreaInPicturePixels) {
    const MapPlotRectCase& c = GetParam();
    CPlotChartCtrl chart;
    chart.SetWindowSize(c.client.right, c.client.bottom);
    chart.m_rcPlot = c.plot;
    EXPECT_EQ(chart.MapPlotRect(c.picture), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Chart, MapPlotRect, testing::ValuesIn(kMapPlotRectCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
