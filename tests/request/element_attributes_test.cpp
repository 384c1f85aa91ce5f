// What every data block shares: paths, names and flags, factors, line styles and their
// carry-over, result extents.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>

#include "elements/point_elements.h"
#include "request_harness.h"

namespace {

using namespace request_test;
using nlohmann::json;

// Tests the readers that data blocks share, calling them directly on the plug-in after filling the
// harness tree. Results arrive in three places: the element passed in, the output parameters, or
// the plug-in's current line style. That style is shared state which ReadLineStyle changes in
// place, so the order of reads matters and ResetStyles has to come first. SetUp sets the
// chart-wide factors to 1, and tests that need other values overwrite them before reading.
class ElementAttributesTest : public testing::Test {
protected:
    void SetUp() override {
        p().m_dXUnitKorrFactor = p().m_dYUnitKorrFactor = 1.0;
        p().m_dXScaleFactor = p().m_dYScaleFactor = 1.0;
    }
    tulvar_plugin& p() { return *harness.plugin; }
    const CCurveStyle& line() { return *p().m_pLineStyle; }

    RequestHarness harness;
};

TEST_F(ElementAttributesTest, PathsJoinKeysAndIndexItems) {
    struct Case {
        const char *prefix, *key, *joined;
    };
    // The dot is added only when both parts are non-empty, so "A" with an empty key stays "A".
    for (const Case& c : {Case{"", "X", "X"}, Case{"A", "", "A"}, Case{"A[0]", "R", "A[0].R"}, Case{"", "", ""},
                          Case{"P.Q", "GRID.R", "P.Q.GRID.R"}})
        EXPECT_EQ(tulvar_plugin::JoinPath(c.prefix, c.key), c.joined) << c.prefix << " + " << c.key;
    EXPECT_EQ(tulvar_plugin::IndexPath("P.SPLINE_DATA", 3), "P.SPLINE_DATA[3]");
    EXPECT_EQ(tulvar_plugin::IndexPath("", 12), "[12]");
}

TEST_F(ElementAttributesTest, IdentityComesFromPlotIdOrTheLayerFormat) {
    struct Case {
        const char* name;
        json block;
        const char* format;
        int index;
        std::string expected;
    };
    // The longest name that fits; with "tail" added, the 2051 characters are cut back to these
    // 2047.
    const std::string longest(2047, 'n');
    // The format and index count only when PLOT_ID is missing or not a string. An empty PLOT_ID is
    // still a given one and yields an empty name, and an empty format falls back to "50_CURVE_"
    // with three digits.
    const Case cases[] = {
        {"formatted", json::object(), "30_SPLINE%03d", 7, "30_SPLINE007"},
        {"unsigned format", json::object(), "20_DEFAULT%03u", 12, "20_DEFAULT012"},
        {"no format", json::object(), "", 7, "50_CURVE_007"},
        {"plot id", {{"PLOT_ID", "my curve"}}, "30_SPLINE%03d", 7, "my curve"},
        {"empty plot id", {{"PLOT_ID", ""}}, "30_SPLINE%03d", 7, ""},
        {"plot id of the wrong kind", {{"PLOT_ID", 5}}, "30_SPLINE%03d", 1, "30_SPLINE001"},
        {"longest plot id", {{"PLOT_ID", longest}}, "", 0, longest},
        {"plot id beyond the buffer", {{"PLOT_ID", longest + "tail"}}, "", 0, longest},
    };
    for (const Case& c : cases) {
        harness.tree() = {{"B", c.block}};
        CPointCurve curve;
        p().ReadElementIdentity(curve, "B", c.format, c.index);
        EXPECT_EQ(curve.m_strName, c.expected) << c.name;
    }
}

TEST_F(ElementAttributesTest, FlagsKeepTheirValueWhenAbsentAndTheAxisDoesNot) {
    struct Case {
        json block;
        bool hidden, extents;
        int axis;
    };
    const Case cases[] = {
        {json::object(), true, false, AXIS_Y},  // the element's own flags stay
        {{{"HIDDEN", false}, {"CALC_EXTENDS", true}}, false, true, AXIS_Y},
        {{{"ALT_Y_AXIS", true}}, true, false, AXIS_Y2},
        {{{"ALT_Y_AXIS", false}}, true, false, AXIS_Y},
        {{{"ALT_Y_AXIS", 1}, {"HIDDEN", 0}}, true, false, AXIS_Y},  // not bools: absent
    };
    for (const Case& c : cases) {
        harness.tree() = {{"B", c.block}};
        CPointCurve curve;
        // The flags and the axis are set to values the reader must either keep or replace. HIDDEN
        // and CALC_EXTENDS leave them alone when absent, but an absent ALT_Y_AXIS moves the curve
        // from AXIS_Y2 back to AXIS_Y.
        curve.m_bHidden = true;
        curve.m_bCalcExtents = false;
        curve.m_nAxis = AXIS_Y2;
        p().ReadElementIdentity(curve, "B", "", 0);
        EXPECT_EQ(curve.m_bHidden, c.hidden) << c.block;
        EXPECT_EQ(curve.m_bCalcExtents, c.extents) << c.block;
        EXPECT_EQ(curve.m_nAxis, c.axis) << c.block;
    }
}

TEST_F(ElementAttributesTest, UnitFactorsFallBackToTheChartWideValues) {
    // With no block keys the result is the product of the chart-wide pair: 10 * 0.5 = 5 for X and
    // -3 * 1 = -3 for Y.
    p().m_dXUnitKorrFactor = 10.0;
    p().m_dXScaleFactor = 0.5;
    p().m_dYUnitKorrFactor = -3.0;  // chart-wide values are not checked
    p().m_dYScaleFactor = 1.0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        json block;
        std::map<std::string, double> doubles;  // answered by the host in place of the tree
        double fx, fy;
    };
    // Each factor falls back on its own: in the second row Y is the block's 4.5 times the
    // chart-wide scale of 1. Zero, negative and NaN block values count as absent, but infinity
    // passes as a positive number and makes the product infinite.
    const Case cases[] = {
        {"none given", json::object(), {}, 5.0, -3.0},
        {"block values", {{"X_UNIT_KORR_FACTOR", 2}, {"X_SCALE_FACTOR", 3}, {"Y_UNIT_KORR_FACTOR", 4.5}}, {}, 6.0, 4.5},
        {"zero and negative", {{"X_UNIT_KORR_FACTOR", 0}, {"X_SCALE_FACTOR", -2}, {"Y_SCALE_FACTOR", 0.0}}, {}, 5.0, -3.0},
        {"wrong kind", {{"X_UNIT_KORR_FACTOR", "2"}}, {}, 5.0, -3.0},
        {"not a number", json::object(), {{"B.X_UNIT_KORR_FACTOR", nan}, {"B.Y_SCALE_FACTOR", nan}}, 5.0, -3.0},
        {"infinite", json::object(), {{"B.X_SCALE_FACTOR", INFINITY}}, INFINITY, -3.0},
    };
    for (const Case& c : cases) {
        harness.tree() = {{"B", c.block}};
        // Replaced for every row, so an override such as the NaN does not reach the next one.
        harness.doubles = c.doubles;
        // No row expects 0, so a factor the reader failed to write would show up.
        double fx = 0.0, fy = 0.0;
        p().ReadUnitFactors("B", fx, fy);
        EXPECT_EQ(fx, c.fx) << c.name;
        EXPECT_EQ(fy, c.fy) << c.name;
    }
}

// One request's blocks, read in order: each row is what the current style holds after it.
TEST_F(ElementAttributesTest, ColoursCarryOverFromBlockToBlockWhileWidthAndPenDoNot) {
    struct Step {
        json block;
        platform::COLORREF line, fill;
        bool backgroundGiven;
        int penStyle;
    };
    const platform::COLORREF red = platform::RGB(255, 0, 0);
    // A complete R, G, B sets both line and fill; a complete background triple then sets the fill
    // alone and makes the read return true. An incomplete triple changes nothing. Only the low
    // byte of a component counts: 300 - 256 = 44, -1 gives 255 and 256 gives 0.
    const Step steps[] = {
        {json::object(), red, 0x000000, false, 0},                                     // as ResetStyles left it
        {{{"R", 1}, {"G", 2}}, red, 0x000000, false, 0},                                // incomplete: unchanged
        {{{"R", 10}, {"G", 20}, {"B", 30}, {"PEN_STYLE", 3}}, platform::RGB(10, 20, 30), platform::RGB(10, 20, 30), false, 3},
        {json::object(), platform::RGB(10, 20, 30), platform::RGB(10, 20, 30), false, 0},  // carried; pen back to 0
        {{{"R_BKG", 1}, {"G_BKG", 2}, {"B_BKG", 3}}, platform::RGB(10, 20, 30), platform::RGB(1, 2, 3), true, 0},
        {{{"R", 300}, {"G", -1}, {"B", 256}, {"R_BKG", 4}, {"G_BKG", 5}, {"B_BKG", 6}},
         platform::RGB(44, 255, 0), platform::RGB(4, 5, 6), true, 0},  // low 8 bits only
        {{{"G", 9}, {"B", 9}}, platform::RGB(44, 255, 0), platform::RGB(4, 5, 6), false, 0},  // R missing stops
        {{{"R", 7}, {"G", 7}, {"B", 7}, {"R_BKG", 1}, {"B_BKG", 1}}, platform::RGB(7, 7, 7), platform::RGB(7, 7, 7), false, 0},
    };
    json blocks = json::array();
    for (const Step& s : steps) blocks.push_back(s.block);
    harness.tree() = {{"DATA", blocks}};

    // Called once, before the loop: a reset inside it would wipe the colours that later rows
    // expect to be carried over.
    p().ResetStyles();
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        EXPECT_EQ(p().ReadLineStyle(tulvar_plugin::IndexPath("DATA", static_cast<int>(i))), s.backgroundGiven) << i;
        EXPECT_EQ(line().m_crLine, s.line) << i;
        EXPECT_EQ(line().m_crFill, s.fill) << i;
        EXPECT_EQ(line().m_nStyle, s.penStyle) << i;
        // Width does not carry over: with no WIDTH key a read sets the minimum of 1, even right
        // after ResetStyles, which leaves 2.
        EXPECT_EQ(line().m_nWidth, 1) << i;
    }

    // The next request starts from the defaults again; the marker style was never touched.
    p().ResetStyles();
    EXPECT_EQ(line().m_crLine, red);
    EXPECT_EQ(line().m_nWidth, 2);
    EXPECT_EQ(p().m_pMarkerStyle->m_nStyle, 21);
    EXPECT_EQ(p().m_pMarkerStyle->m_nWidth, 8);
}

TEST_F(ElementAttributesTest, WidthIsScaledByTheFactorAndNeverBelowTheMinimum) {
    struct Case {
        json width;  // null: absent
        double factor, minimum;
        int nWidth;
        float fWidth;
    };
    // The float width is the larger of WIDTH * factor and the minimum, and the integer width is
    // that value truncated: 3 * 0.5 = 1.5 gives 1, and -5 * 2 = -10 is raised to 0.25 and gives 0.
    // A NaN product yields the minimum, while a NaN minimum yields 0 for both.
    const Case cases[] = {
        {3, 0.5, 1.0, 1, 1.5f},
        {0, 1.0, 1.0, 1, 1.0f},
        {nullptr, 1.0, 1.0, 1, 1.0f},
        {4, 1.0, 1.0, 4, 4.0f},
        {2, 1.0, 2.5, 2, 2.5f},
        {1, 1.0, 1.0, 1, 1.0f},         // equal to the minimum: the minimum
        {-5, 2.0, 0.25, 0, 0.25f},
        {2, 1e300, 1.0, INT_MAX, FLT_MAX},  // saturated, not an undefined conversion
        {2, std::numeric_limits<double>::quiet_NaN(), 1.0, 1, 1.0f},
        {2, 1.0, std::numeric_limits<double>::quiet_NaN(), 0, 0.0f},
    };
    for (const Case& c : cases) {
        json block = json::object();
        // A null width leaves the key out altogether, so that row tests an absent WIDTH and not a
        // null one.
        if (!c.width.is_null()) block["WIDTH"] = c.width;
        harness.tree() = {{"B", block}};
        p().m_dLineWidthFactor = c.factor;
        p().m_dLineWidthMin = c.minimum;
        p().ReadLineStyle("B");
        EXPECT_EQ(line().m_nWidth, c.nWidth) << c.width << " x " << c.factor << " min " << c.minimum;
        EXPECT_EQ(line().m_fWidth, c.fWidth) << c.width << " x " << c.factor << " min " << c.minimum;
    }
}

TEST_F(ElementAttributesTest, ResultExtentsAreWrittenUnderTheBlocksResultKey) {
    CPointCurve curve;
    curve.SetPoint(0, 2.0, -1.0);
    curve.SetPoint(1, 6.0, 3.0);
    // Two blocks, so that writing to index 1 shows the path's index is followed.
    harness.tree() = {{"P", {{"DATA", {json::object(), json::object()}}}}};
    p().WriteResultExtents(curve, "P.DATA[1]");
    EXPECT_EQ(*harness.At("P.DATA[1].RESULT"), (json{{"MIN_X", 2.0}, {"MIN_Y", -1.0}, {"MAX_X", 6.0}, {"MAX_Y", 3.0}}));
}

}  // namespace
