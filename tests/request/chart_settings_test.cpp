// The chart-wide keys: defaults, checks, what survives into the next request, and the colours
// the chart-wide groups leave to the first data block.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "chart/plot_chart_ctrl.h"
#include "request/plot_request_settings.h"
#include "request_harness.h"

namespace {

using namespace request_test;
using nlohmann::json;
using platform::RGB;

// Runs JSON descriptions through the plug-in and compares the chart, the plug-in's members and the
// image extension with expected values. A table row pairs a description with a check; the loop
// fills the harness tree, plots, runs the check and resets the plug-in, so no row sees what the
// one before it left. The test of a second request leaves that reset out on purpose, to see what
// carries over. The last test does not plot: it calls ResetStyles, ReadChartSettings and
// ApplyChartSettings in that order and looks at the line style they leave behind.
constexpr platform::COLORREF kRed = RGB(255, 0, 0), kBlack = 0x000000, kWhite = 0xFFFFFF;

// An empty chart is laid out with its labels reset, so every description here draws one curve.
json WithACurve(json description) {
    // Adds one block with the points (1,1) and (2,3). A "DATA" key already in the description
    // would be replaced, and since the parameter is a copy, the table's row stays as written.
    description["DATA"] = json::array({{{"DATA", json::array({{{"X", 1}, {"Y", 1}}, {{"X", 2}, {"Y", 3}}})}}});
    return description;
}

// googletest builds a new fixture, and with it a new harness, for each TEST_F, so values can
// survive only between the requests of one test.
class ChartSettingsTest : public testing::Test {
protected:
    tulvar_plugin& p() { return *harness.plugin; }
    // Valid only while m_pChart is set: reset() leaves it null until a chart is made again.
    CPlotChartCtrl& chart() { return *p().m_pChart; }
    // Takes the latest extension recorded. The "(none)" text makes a comparison fail visibly when
    // nothing was recorded, where back() on an empty vector would be undefined.
    std::string Extension() { return harness.extensions.empty() ? "(none)" : harness.extensions.back(); }

    RequestHarness harness;
};

struct SettingsCase {
    const char* name;
    json description;
    // A std::function rather than a function pointer, because the row with the 16-character format
    // captures a string.
    std::function<void(tulvar_plugin&, CPlotChartCtrl&, const std::string& extension)> check;
};

TEST_F(ChartSettingsTest, EachKeyTakesItsDefaultOrItsCheckedValue) {
    // Sixteen characters is the longest format name accepted; the 17-character one in the next
    // test falls back to "png".
    const std::string sixteen = "abcdefghijklmnop";
    const SettingsCase cases[] = {
        {"nothing given", json::object(),
         [](tulvar_plugin& p, CPlotChartCtrl& c, const std::string& ext) {
             // This is the request's default for a missing key. It differs from the chart's own
             // "%#.1f", which shows up when a given format is rejected.
             EXPECT_EQ(c.m_strXFormat, "%.12g");
             EXPECT_EQ(c.m_strYFormat, "%.12g");
             EXPECT_EQ(c.m_nLeftMargin, 5);
             EXPECT_EQ(c.m_nRightMargin, 34);
             EXPECT_EQ(c.m_nTopMargin, 20);
             EXPECT_EQ(c.m_nBottomMargin, 30);
             EXPECT_FALSE(c.m_bGdiPlus);
             EXPECT_TRUE(c.m_bGridVisible);
             EXPECT_TRUE(c.m_bGridOnTop);
             EXPECT_EQ(c.m_crGrid, kBlack);
             EXPECT_EQ(c.m_crBackground, kWhite);
             EXPECT_TRUE(c.m_bBackgroundSet);
             EXPECT_FALSE(c.m_bLogX || c.m_bLogY);
             EXPECT_EQ(c.m_dXLabelFactor, 1.0);
             EXPECT_EQ(c.m_nLabelFontSize, 12);
             EXPECT_EQ(p.m_dXUnitKorrFactor, 1.0);
             EXPECT_EQ(p.m_dYScaleFactor, 1.0);
             EXPECT_EQ(p.m_nPicWidth, 800);
             EXPECT_EQ(ext, "png");
         }},
        {"tick formats", {{"X_FORMAT", "%d"}, {"Y_FORMAT", "%.3f m"}},
         [](tulvar_plugin&, CPlotChartCtrl& c, const std::string&) {
             EXPECT_EQ(c.m_strXFormat, "%#.1f");  // rejected: the reset chart's
             EXPECT_EQ(c.m_strYFormat, "%.3f m");
         }},
        {"margins", {{"LEFT_MARGIN", 0}, {"RIGHT_MARGIN", -4}, {"TOP_MARGIN", 10000}, {"BOTTOM_MARGIN", 9999}},
         [](tulvar_plugin& p, CPlotChartCtrl& c, const std::string&) {
             // 0 and -4 are not taken, so the left and right margins get the request's defaults, 5
             // and 34.
             EXPECT_EQ(c.m_nLeftMargin, 5);
             EXPECT_EQ(c.m_nRightMargin, 34);
             EXPECT_EQ(c.m_nTopMargin, 0);  // refused by the chart: the reset chart's, not the default
             // The plug-in accepts 10000 and keeps it although the chart refused it, so the two
             // members disagree after such a request.
             EXPECT_EQ(p.m_nTopMargin, 10000);
             // 9999 is still accepted by the chart, one below the value it refuses for the top
             // margin.
             EXPECT_EQ(c.m_nBottomMargin, 9999);
         }},
        {"drawing modes", {{"GDIPLUS", true}, {"COMPOSTING_QUALITY", 5}, {"SMOOTHING_MODE", 4}, {"SUNKEN_EDGE", false}},
         [](tulvar_plugin&, CPlotChartCtrl& c, const std::string&) {
             EXPECT_TRUE(c.m_bGdiPlus);
             // The 5 given does not arrive and the chart holds 0, while the smoothing mode of 4
             // goes in unchanged.
             EXPECT_EQ(c.m_nCompositingQuality, 0);
             EXPECT_EQ(c.m_nSmoothingMode, 4);
             EXPECT_FALSE(c.m_bSunkenEdge);
         }},
        {"scale type 0 and factors", {{"SCALE_TYPE", 0}, {"X_SCALE_FACTOR", 2.0}, {"Y_SCALE_FACTOR", -4.0}},
         [](tulvar_plugin& p, CPlotChartCtrl& c, const std::string&) {
             // Type 0 makes both axes logarithmic; without the key the type is 1 and both stay
             // linear.
             EXPECT_TRUE(c.m_bLogX && c.m_bLogY);
             // The label factor is the reciprocal of the scale factor: 1 / 2.0 = 0.5, and 1 / -4.0
             // = -0.25 for Y. Both are exact in binary, so plain equality works.
             EXPECT_EQ(c.m_dXLabelFactor, 0.5);
             EXPECT_EQ(c.m_dYLabelFactor, -0.25);
             EXPECT_EQ(p.m_dYScaleFactor, -4.0);  // chart-wide factors are taken as given
         }},
        {"hidden grid", {{"GRID", {{"HIDDEN", true}, {"R", 1}, {"G", 2}, {"B", 3}, {"PEN_STYLE", 0}, {"PLOT_ID", "x"}}}},
         [](tulvar_plugin&, CPlotChartCtrl& c, const std::string&) {
             EXPECT_FALSE(c.m_bGridVisible);
             // With HIDDEN set, the group's other keys have no effect: colour, pen style and plot
             // id hold 0, 2 and "" instead of the values given.
             EXPECT_EQ(c.m_crGrid, 0u);
             EXPECT_EQ(c.m_nGridPenStyle, 2);
             EXPECT_EQ(c.m_strGridPlotId, "");
         }},
        {"grid and background groups",
         {{"GRID", {{"R", 1}, {"G", 2}, {"B", 3}, {"PEN_STYLE", 0}, {"PLOT_ID", "30_X"}, {"ON_TOP", false}}},
          {"BACKGROUND", {{"R_BKG", 9}, {"G_BKG", 8}, {"B_BKG", 7}, {"BKMODE", 1}}}},
         [](tulvar_plugin&, CPlotChartCtrl& c, const std::string&) {
             EXPECT_EQ(c.m_crGrid, RGB(1, 2, 3));
             EXPECT_EQ(c.m_nGridPenStyle, 0);
             EXPECT_EQ(c.m_strGridPlotId, "30_X");
             EXPECT_FALSE(c.m_bGridOnTop);
             EXPECT_EQ(c.m_crBackground, RGB(9, 8, 7));
             EXPECT_EQ(c.m_nBkMode, 1);
         }},
        {"background from the line colour", {{"BACKGROUND", {{"R", 4}, {"G", 5}, {"B", 6}}}},
         [](tulvar_plugin&, CPlotChartCtrl& c, const std::string&) { EXPECT_EQ(c.m_crBackground, RGB(4, 5, 6)); }},
        {"titles", {{"LABEL_X", ""}, {"LABEL-X", "dash"}, {"LABEL-Y", "y"}, {"LABELPOS_X", "px"}, {"LABELPOS_Y2", "p2"}},
         [](tulvar_plugin&, CPlotChartCtrl& c, const std::string&) {
             EXPECT_EQ(c.m_strLabelX, "");  // an empty "_" form wins
             EXPECT_EQ(c.m_strLabelY, "y");
             EXPECT_EQ(c.m_strLabelPosX, "px");
             EXPECT_EQ(c.m_strLabelY2, "");
             EXPECT_EQ(c.m_strLabelPosY2, "");  // only with a second-axis title
         }},
        {"second-axis title", {{"LABEL-Y2", "y2"}, {"LABELPOS-Y2", "p2"}},
         [](tulvar_plugin&, CPlotChartCtrl& c, const std::string&) {
             EXPECT_EQ(c.m_strLabelY2, "y2");
             EXPECT_EQ(c.m_strLabelPosY2, "p2");
         }},
        {"fonts", {{"FONTSIZE_FACTOR", 2.0}, {"FONTSIZE_LABEL", 20}, {"FONTNAME_LABEL", "Courier New"}},
         [](tulvar_plugin& p, CPlotChartCtrl& c, const std::string&) {
             // FONTSIZE_FACTOR does not touch the label size: 20 stays 20 with a factor of 2.
             EXPECT_EQ(c.m_nLabelFontSize, 20);
             EXPECT_EQ(c.m_strLabelFontName, "Courier New");
             ASSERT_NE(p.m_fontText, nullptr);
             // Without FONTSIZE_TEXT the factor scales the system font's negative height, here -11
             // * 2; a given size yields a positive height instead.
             EXPECT_EQ(p.m_fontText->GetLogFont().lfHeight, -22);  // twice the system font's height
             EXPECT_EQ(p.m_fontText->GetLogFont().FaceName(), "Arial");
         }},
        {"text font", {{"FONTSIZE_TEXT", 15}, {"FONTSIZE_FACTOR", 1.5}, {"FONTNAME_TEXT", "Times New Roman"}},
         [](tulvar_plugin& p, CPlotChartCtrl&, const std::string&) {
             // 15 * 1.5 = 22.5, cut to 22.
             EXPECT_EQ(p.m_fontText->GetLogFont().lfHeight, 22);  // truncated toward zero
             EXPECT_EQ(p.m_fontText->GetLogFont().FaceName(), "Times New Roman");
         }},
        {"format emf+", {{"IMAGE_FORMAT", "emf+"}},
         [](tulvar_plugin&, CPlotChartCtrl& c, const std::string& ext) {
             // The plus sign is dropped from the extension, and GDI+ is switched on although the
             // description has no GDIPLUS key.
             EXPECT_EQ(ext, "emf");
             EXPECT_TRUE(c.m_bGdiPlus);
         }},
        {"format EMF", {{"GDIPLUS", true}, {"IMAGE_FORMAT", "EMF"}},
         [](tulvar_plugin&, CPlotChartCtrl& c, const std::string& ext) {
             EXPECT_EQ(ext, "EMF");
             EXPECT_TRUE(c.m_bGdiPlus);  // compared case-sensitively
         }},
        {"format wmf", {{"GDIPLUS", true}, {"IMAGE_FORMAT", "wmf"}},
         [](tulvar_plugin&, CPlotChartCtrl& c, const std::string& ext) {
             EXPECT_EQ(ext, "wmf");
             // Lower-case "wmf" switches GDI+ off even though the description asks for it.
             EXPECT_FALSE(c.m_bGdiPlus);
         }},
        {"format empty", {{"IMAGE_FORMAT", ""}}, [](tulvar_plugin&, CPlotChartCtrl&, const std::string& ext) { EXPECT_EQ(ext, "png"); }},
        {"format jpeg", {{"IMAGE_FORMAT", "jpeg"}}, [](tulvar_plugin&, CPlotChartCtrl&, const std::string& ext) { EXPECT_EQ(ext, "jpeg"); }},
        {"format of 16 characters", {{"IMAGE_FORMAT", sixteen}},
         [sixteen](tulvar_plugin&, CPlotChartCtrl&, const std::string& ext) { EXPECT_EQ(ext, sixteen); }},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.name);
        harness.tree() = WithACurve(c.description);
        harness.Plot();
        // Stops the test here, because chart() on the next line dereferences the pointer.
        ASSERT_NE(p().m_pChart, nullptr);
        c.check(p(), chart(), Extension());
        p().reset(nullptr, nullptr);  // the next case starts from the defaults
    }
}

TEST_F(ChartSettingsTest, AnImageFormatThatCouldChangeThePathCountsAsAbsent) {
    // The explicit length 5 keeps the embedded NUL in the string. Built from the bare literal it
    // would end at "png", and the row would pass without testing anything.
    const std::vector<std::string> formats = {"../x", "a/b", "png\n", "p g", "abcdefghijklmnopq",
                                              std::string("png\0x", 5), "\xc3\xa9mf", "."};
    for (const std::string& format : formats) {
        harness.tree() = WithACurve({{"IMAGE_FORMAT", format}});
        harness.Plot();
        EXPECT_EQ(Extension(), "png") << format;
    }
}

TEST_F(ChartSettingsTest, OnlyFontsPictureSizeAndMarginsSurviveIntoTheNextRequest) {
    // The sizes and margins differ from their defaults, such as 300 against 800 and 7 against 5,
    // so a survivor cannot be mistaken for a default.
    harness.tree() = WithACurve({{"FONTSIZE_TEXT", 14}, {"FONTNAME_TEXT", "Courier New"}, {"PIC_WIDTH", 300},
                                 {"PIC_HEIGHT", 200}, {"LEFT_MARGIN", 7}, {"RIGHT_MARGIN", 8}, {"TOP_MARGIN", 12000},
                                 {"BOTTOM_MARGIN", 10}, {"LINEWIDTH_FACTOR", 3.0}, {"LINEWIDTH_MIN", 2.0},
                                 {"X_UNIT_KORR_FACTOR", 5.0}, {"Y_SCALE_FACTOR", 3.0}, {"SCALE_TYPE", 0},
                                 {"GRID", {{"HIDDEN", true}}}, {"X_FORMAT", "%.1f"}, {"FONTNAME_LABEL", "Courier New"}});
    harness.Plot();
    harness.tree() = WithACurve(json::object());  // none of the first description's keys
    harness.Plot();

    EXPECT_EQ(p().m_nFontSizeText, 14);
    EXPECT_EQ(p().m_strFontNameText, "Courier New");
    // The text font is built from the surviving size; its factor is not given, so the height is 14
    // itself.
    EXPECT_EQ(p().m_fontText->GetLogFont().lfHeight, 14);
    EXPECT_EQ(p().m_nPicWidth, 300);
    EXPECT_EQ(p().m_nPicHeight, 200);
    EXPECT_EQ(chart().GetClientRect(), (platform::Rect{0, 0, 300, 200}));
    EXPECT_EQ(chart().m_nLeftMargin, 7);
    EXPECT_EQ(chart().m_nRightMargin, 8);
    EXPECT_EQ(chart().m_nTopMargin, 0);  // the surviving 12000 is refused again
    EXPECT_EQ(chart().m_nBottomMargin, 10);

    // These values start from their defaults in each request, although the first description
    // changed them.
    EXPECT_EQ(p().m_dLineWidthFactor, 1.0);
    EXPECT_EQ(p().m_dLineWidthMin, 1.0);
    EXPECT_EQ(p().m_dXUnitKorrFactor, 1.0);
    EXPECT_EQ(p().m_dYScaleFactor, 1.0);
    EXPECT_EQ(p().m_nScaleType, 1);
    EXPECT_FALSE(p().m_bGridHidden);
    EXPECT_EQ(chart().m_strXFormat, "%.12g");
    EXPECT_EQ(chart().m_nLabelFontSize, 12);

    // "reset" puts the survivors back to their defaults and drops the chart.
    p().reset(nullptr, nullptr);
    EXPECT_EQ(p().m_pChart, nullptr);
    EXPECT_EQ(p().m_nPicWidth, 800);
    EXPECT_EQ(p().m_nLeftMargin, 5);
    EXPECT_EQ(p().m_strFontNameText, "");
    // The tree still holds the description without chart-wide keys, so the new chart gets the
    // default 800 by 600.
    harness.Plot();
    ASSERT_NE(p().m_pChart, nullptr);
    EXPECT_EQ(chart().GetClientRect(), (platform::Rect{0, 0, 800, 600}));
}

// The chart-wide groups are read with the block rules, so they decide what the first block
// without colour keys is drawn in.
TEST_F(ChartSettingsTest, TheChartWideGroupsLeaveTheirColoursToTheFirstBlock) {
    struct Case {
        const char* name;
        json description;
        platform::COLORREF line, fill;
    };
    // The grid is read before the background, and both write to the same line style. A visible
    // grid without colour keys leaves black, while a hidden one leaves the red from ResetStyles.
    // R/G/B in BACKGROUND then replace line and fill, so (0,0,200) becomes (9,9,9); the _BKG keys
    // alone replace only the fill.
    const Case cases[] = {
        {"no colour keys", json::object(), kBlack, kWhite},
        {"grid hidden", {{"GRID", {{"HIDDEN", true}}}}, kRed, kWhite},
        {"grid colour", {{"GRID", {{"R", 0}, {"G", 0}, {"B", 200}}}}, RGB(0, 0, 200), kWhite},
        {"background colour", {{"GRID", {{"R", 0}, {"G", 0}, {"B", 200}}}, {"BACKGROUND", {{"R", 9}, {"G", 9}, {"B", 9}}}},
         RGB(9, 9, 9), RGB(9, 9, 9)},
        {"background fill only", {{"BACKGROUND", {{"R_BKG", 1}, {"G_BKG", 1}, {"B_BKG", 1}}}}, kBlack, RGB(1, 1, 1)},
    };
    for (const Case& c : cases) {
        harness.tree() = c.description;
        // No request runs here to make the chart, so the first row creates it and the later rows
        // reuse it.
        if (!p().m_pChart) p().m_pChart = new CPlotChartCtrl();
        PlotRequestSettings settings;
        // Must come before the read: without it the second row would find the first row's black
        // line instead of red.
        p().ResetStyles();
        p().ReadChartSettings("", settings);
        p().ApplyChartSettings("", settings);
        EXPECT_EQ(p().m_pLineStyle->m_crLine, c.line) << c.name;
        EXPECT_EQ(p().m_pLineStyle->m_crFill, c.fill) << c.name;
    }
}

}  // namespace
