// The "TEXT_DATA" reader: fonts per block, alignment, background, pixel positions written back
// and taken unchanged with "ONLY_NEW_BP", offsets added every time, and hostile texts.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "chart/plot_chart_ctrl.h"
#include "elements/text_set.h"
#include "request_harness.h"

namespace {

using namespace request_test;
using nlohmann::json;

// Builds one text item; further keys come in as an object, and x and y overwrite an X or Y in it.
json Text(double x, double y, json keys = json::object()) {
    keys["X"] = x;
    keys["Y"] = y;
    return keys;
}

// Calls the text reader directly on a chart with a fixed mapping, without running a whole request,
// so the pixel positions can be worked out by hand. The last test that plots goes through the
// harness instead and uses paths without the "P" prefix.
class TextsTest : public testing::Test {
protected:
    void SetUp() override {
        p().m_pChart = new CPlotChartCtrl();  // owned by the plug-in from here on
        p().m_dXUnitKorrFactor = p().m_dYUnitKorrFactor = 1.0;
        p().m_dXScaleFactor = p().m_dYScaleFactor = 1.0;
        p().m_nFontSizeText = 0;
        p().m_strFontNameText.clear();
        // Builds the chart-wide font from the size and name just set, so it has to follow them; a
        // test that changes either calls it again.
        p().CreateTextFont();
        // x = 5 maps to pixel 300, y = 2 to pixel 120.
        chart().m_rcPlot = platform::Rect{0, 0, 600, 240};
        // With these ranges x = 5 is half of 10 and lands at half of 600, and y = 2 is half of 4
        // and lands at half of 240.
        chart().m_dCurMinX = 0.0;
        chart().m_dCurMaxX = 10.0;
        chart().m_dCurMinY = 0.0;
        chart().m_dCurMaxY = 4.0;
    }
    // The sets are declared after the harness and are destroyed before it, so the chart has to
    // forget its pointers to them first.
    void TearDown() override { chart().RemoveAllElements(); }
    tulvar_plugin& p() { return *harness.plugin; }
    CPlotChartCtrl& chart() { return *p().m_pChart; }

    void Read(bool onlyNewBp = false) {
        // The chart still points to the sets of the previous read, which the reader is about to
        // replace.
        chart().RemoveAllElements();
        p().ReadTexts("P", sets, onlyNewBp);
    }
    void Read(const json& blocks, bool onlyNewBp = false) {
        // Replaces the whole tree. The overload without blocks reads the tree as the last read
        // left it, which the write-back tests rely on.
        harness.tree() = {{"P", {{"TEXT_DATA", blocks}}}};
        Read(onlyNewBp);
    }
    const CTextItem& Item(std::size_t set, std::size_t item) { return sets.at(set)->m_items.at(item); }
    // The path must exist, as the pointer is dereferenced unchecked. The value is a snapshot, so
    // it has to be fetched again after another read.
    const json& Stored(const std::string& path) { return *harness.At("P.TEXT_DATA" + path); }

    RequestHarness harness;
    std::vector<std::unique_ptr<CTextSet>> sets;
};

TEST_F(TextsTest, PositionsBecomePixelsWrittenBackAndOffsetsApplyEveryTime) {
    Read({{{"DATA", {Text(5, 2, {{"OFFSET_X", 4}, {"OFFSET_Y", -6}, {"TEXT", "here"}})}}}});
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(Item(0, 0).m_strText, "here");
    EXPECT_EQ(Item(0, 0).m_dLeft, 304.0);
    EXPECT_EQ(Item(0, 0).m_dTop, 114.0);
    EXPECT_EQ(Item(0, 0).m_dRight, 0.0);
    EXPECT_EQ(Item(0, 0).m_dBottom, 0.0);
    // The offset is left out of the stored value: 300 is stored while the item stands at 304.
    // Otherwise each further read with the flag would move the text by another 4.
    EXPECT_EQ(Stored("[0].DATA[0].X"), 300.0);
    EXPECT_EQ(Stored("[0].DATA[0].Y"), 120.0);
    EXPECT_FALSE(sets[0]->m_bDataCoords);
    EXPECT_EQ(chart().GetElement("60_TEXT000"), sets[0].get());

    // The stored pixels are taken as they are, and the offsets added again.
    Read(true);
    EXPECT_EQ(Item(0, 0).m_dLeft, 304.0);
    EXPECT_EQ(Item(0, 0).m_dTop, 114.0);
    EXPECT_EQ(Stored("[0].DATA[0].X"), 300.0);
    EXPECT_EQ(Stored("[0].DATA[0].Y"), 120.0);

    // Without the flag the pixels would be converted once more, as data.
    Read(false);
    // The stored 300 is read as a data value on an axis of 10 units over 600 pixels: 300 / 10 *
    // 600 = 18000.
    EXPECT_EQ(Stored("[0].DATA[0].X"), 18000.0);
}

// Position and offsets carry over from text to text and into the next block, but the text itself
// does not. What carries over is the pixel already converted, so a text without X or Y converts it
// again.
TEST_F(TextsTest, MissingKeysKeepThePreviousTextsValues) {
    Read({{{"X_SCALE_FACTOR", 0.5},
           {"DATA", {Text(10, 2, {{"OFFSET_X", 3}, {"TEXT", "a"}}), json::object(), {{"TEXT", "c"}, {"OFFSET_Y", 1}}}}},
          {{"DATA", {{{"Y", 1}}}}}});
    // The first text: x 10 × 0.5 = 5, pixel 300. The second reuses 300 as data: 300 × 0.5 =
    // 150, beyond the axis, so its pixel is that of 150 on the same mapping.
    const double second = chart().XToPixel(150.0);
    EXPECT_EQ(Item(0, 0).m_dLeft, 303.0);
    EXPECT_EQ(Item(0, 1).m_dLeft, second + 3.0);
    EXPECT_EQ(Item(0, 1).m_strText, "") << "a missing text is empty";
    EXPECT_EQ(Item(0, 2).m_strText, "c");
    // Neither the second nor the third text has a Y, so 2 goes through the mapping three times.
    // The 1 is the third text's own OFFSET_Y, since none came before it.
    EXPECT_EQ(Item(0, 2).m_dTop, chart().YToPixel(chart().YToPixel(chart().YToPixel(2.0))) + 1.0);
    EXPECT_EQ(Stored("[0].DATA[1].X"), second) << "a reused position is written to the text that lacked it";
    EXPECT_EQ(Item(1, 0).m_dTop, chart().YToPixel(1.0) + 1.0) << "offsets carry over across blocks";
}

// The alignment word is matched without regard to case, and an unknown, empty or absent one gives
// 0. Blocks without background keys are transparent; the last one has all three and is opaque.
TEST_F(TextsTest, AlignmentAndBackgroundComeFromTheBlock) {
    struct Case {
        json align;  // null: no "ALIGN" key
        int code;
    };
    const Case cases[] = {{"right", 2}, {"RIGHT", 2}, {"Center", 6}, {"CENTER", 6}, {"LEFT", 0},
                          {"middle", 0}, {"", 0}, {nullptr, 0}};
    json blocks = json::array();
    for (const Case& c : cases) {
        json block = {{"R", 9}, {"G", 8}, {"B", 7}, {"DATA", {Text(1, 1)}}};
        if (!c.align.is_null()) block["ALIGN"] = c.align;
        blocks.push_back(block);
    }
    blocks.push_back({{"R", 1}, {"G", 2}, {"B", 3}, {"R_BKG", 4}, {"G_BKG", 5}, {"B_BKG", 6}, {"DATA", {Text(1, 1)}}});
    Read(blocks);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].align.dump());
        EXPECT_EQ(sets[i]->m_nTextAlign, cases[i].code);
        EXPECT_TRUE(sets[i]->m_bTransparent);
        EXPECT_EQ(sets[i]->m_style.m_crLine, platform::RGB(9, 8, 7));
    }
    const CTextSet& opaque = *sets.back();
    EXPECT_FALSE(opaque.m_bTransparent);
    EXPECT_EQ(opaque.m_style.m_crLine, platform::RGB(1, 2, 3));
    EXPECT_EQ(opaque.m_style.m_crFill, platform::RGB(4, 5, 6));
    EXPECT_EQ(sets[1]->m_strName, "60_TEXT001");
}

// A size of 0 or below and an empty name count as not given, and size and name fall back
// separately. The factor of 2 also applies to a block's own size: 10 becomes a height of 20, and 9
// becomes 18.
TEST_F(TextsTest, EachBlockGetsTheChartWideFontUnlessItGivesItsOwn) {
    p().m_nFontSizeText = 14;
    p().m_strFontNameText = "Arial";
    // Set before the font is created, so that the chart-wide height is 14 * 2 = 28.
    p().m_dFontSizeFactor = 2.0;
    p().CreateTextFont();
    struct Case {
        json keys;
        int height;
        const char* face;
    };
    const Case cases[] = {
        {json::object(), 28, "Arial"},
        {{{"FONTSIZE", 0}, {"FONTNAME", ""}}, 28, "Arial"},
        {{{"FONTSIZE", -3}}, 28, "Arial"},
        {{{"FONTSIZE", 10}}, 20, "Arial"},
        {{{"FONTNAME", "Courier New"}}, 28, "Courier New"},
        {{{"FONTSIZE", 9}, {"FONTNAME", "Times New Roman"}}, 18, "Times New Roman"},
    };
    json blocks = json::array();
    for (const Case& c : cases) {
        json block = c.keys;
        block["DATA"] = {Text(1, 1, {{"TEXT", "t"}})};
        blocks.push_back(block);
    }
    Read(blocks);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].keys.dump());
        ASSERT_TRUE(sets[i]->m_font);
        const platform::LogFont& lf = sets[i]->m_font->GetLogFont();
        EXPECT_EQ(lf.lfHeight, cases[i].height);
        EXPECT_EQ(lf.FaceName(), cases[i].face);
        EXPECT_EQ(lf.lfWeight, p().m_fontText->GetLogFont().lfWeight) << "the rest is the default GUI font's";
    }
    EXPECT_EQ(sets[0]->m_font->GetLogFont(), p().m_fontText->GetLogFont());
    // Equal contents but a different object, so a set does not share the plug-in's font.
    EXPECT_NE(sets[0]->m_font.get(), p().m_fontText.get()) << "a copy of the plug-in's font";
}

// Hostile positions and texts through a whole request: every text is drawn or skipped, none
// overflows, and the request writes its file.
TEST_F(TextsTest, HostileTextsAndPositionsRenderWithoutFault) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The paths have no prefix because Plot passes an empty one. The tree keeps its 0 for these
    // items, and the reader gets the NaN and the infinity instead.
    harness.doubles = {{"TEXT_DATA[0].DATA[2].X", nan}, {"TEXT_DATA[0].DATA[3].X", INFINITY}};
    std::string longText;
    while (longText.size() < 3000) longText += "ab\xC3\xA4";  // more than the text buffer holds
    const json description = {
        {"PIC_WIDTH", 300}, {"PIC_HEIGHT", 200}, {"ONLY_NEW_BP", true},
        {"TEXT_DATA",
         {{{"DATA",
            {Text(1e300, -1e300, {{"OFFSET_X", INT_MAX}, {"OFFSET_Y", INT_MIN}, {"TEXT", "far"}}),
             Text(-3e9, 3e9, {{"OFFSET_X", INT_MIN}, {"OFFSET_Y", INT_MAX}, {"TEXT", "farther"}}),
             Text(0, 10, {{"OFFSET_X", 0}, {"OFFSET_Y", 0}, {"TEXT", "not a number"}}),
             Text(0, 20, {{"TEXT", "infinite"}}),
             Text(10, 30, {{"TEXT", longText}}),
             Text(10, 60, {{"TEXT", std::string("bad \xFF\xFE utf-8 \xC3")}})}}}}}};
    // The tree in memory holds any bytes; only a JSON file could not.
    harness.tree() = description;
    const PlotOutcome outcome = harness.Plot();
    ASSERT_TRUE(outcome.ran);
    // The result starts out as the int 7, so a string here must have been put there by the
    // request.
    ASSERT_EQ(outcome.result.kind(), Value::Kind::String);
    EXPECT_TRUE(std::filesystem::exists(outcome.result.text()));
    // The tree was left as read: the stored positions were pixels already.
    EXPECT_EQ(harness.At("TEXT_DATA[0].DATA[0].X")->get<double>(), 1e300);
}

// Position plus offset is limited to the int range instead of wrapping: 3e9 + 5 exceeds 2147483647
// and becomes INT_MAX, and -3e9 - 5 becomes INT_MIN. The flag makes the reader take the positions
// as pixels, so these values arrive without being mapped.
TEST_F(TextsTest, SaturatedBoxesForPositionsBeyondTheIntRange) {
    harness.doubles = {{"P.TEXT_DATA[0].DATA[2].X", std::numeric_limits<double>::quiet_NaN()}};
    Read({{{"DATA",
            {Text(1e300, -1e300, {{"OFFSET_X", INT_MAX}, {"OFFSET_Y", INT_MIN}}),
             Text(-3e9, 3e9, {{"OFFSET_X", -5}, {"OFFSET_Y", 5}}),
             Text(0, 7.9, {{"OFFSET_X", 0}, {"OFFSET_Y", 0}})}}}},
         true);
    EXPECT_EQ(Item(0, 0).m_dLeft, INT_MAX);
    EXPECT_EQ(Item(0, 0).m_dTop, INT_MIN);
    EXPECT_EQ(Item(0, 1).m_dLeft, INT_MIN);
    EXPECT_EQ(Item(0, 1).m_dTop, INT_MAX);
    EXPECT_EQ(Item(0, 2).m_dLeft, 0.0) << "NaN";
    EXPECT_EQ(Item(0, 2).m_dTop, 7.0) << "truncated toward zero";
}

}  // namespace
