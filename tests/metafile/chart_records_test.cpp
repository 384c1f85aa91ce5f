// The chart's metafile exports read back with the metafile reader: the header, the object
// handles, where EmfPlusGetDC stands, text and pens recorded on the graphics side, and the turned
// title.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include "chart/widen_text.h"
#include "platform/metafile_reader/emf_records.h"
#include "platform/metafile_reader/emfplus_records.h"
#include "platform/metafile_reader/record_types.h"
#include "tests/metafile/chart_sample.h"
#include "tests/metafile/metafile_test_support.h"

namespace {

using namespace platform::metafile_reader;
using chart_sample::SampleChart;
using platform::metafile::testing::TempDir;

// One record of the file in reading order: a GDI record, or an EMF+ record of a comment.
struct Item {
    bool plus = false;
    uint32_t type = 0;
    uint16_t flags = 0;
    EmfRecord gdi;
    PlusRecord emfPlus;
};

struct Written {
    size_t fileSize = 0;
    ParsedMetafile metafile;
    std::vector<Item> items;  // header and end-of-file records left out
};

std::optional<Written> Export(SampleChart& sample, const std::string& format) {
    TempDir dir;
    const std::string path = dir / "chart.emf";
    EXPECT_TRUE(sample.chart.Export(path, format)) << format;
    auto bytes = ReadFile(path);
    if (!std::holds_alternative<std::vector<uint8_t>>(bytes)) return std::nullopt;
    auto parsed = ParseMetafile(std::get<std::vector<uint8_t>>(bytes));
    if (auto* error = std::get_if<std::string>(&parsed)) {
        ADD_FAILURE() << format << ": " << *error;
        return std::nullopt;
    }
    Written w;
    w.metafile = std::move(std::get<ParsedMetafile>(parsed));
    w.fileSize = w.metafile.bytes.size();
    for (const MetafileRecord& r : w.metafile.records) {
        if (r.type == EMR_HEADER || r.type == EMR_EOF) continue;
        if (r.plusCount > 0) {
            for (const EmfPlusRecordRef& ref : w.metafile.PlusRecordsOf(r)) {
                auto decoded = DecodeEmfPlusRecord(ref.type, ref.flags, w.metafile.PlusData(ref));
                EXPECT_TRUE(std::holds_alternative<PlusRecord>(decoded)) << EmfPlusRecordName(ref.type);
                Item item{true, ref.type, ref.flags, {}, {}};
                if (auto* record = std::get_if<PlusRecord>(&decoded)) item.emfPlus = *record;
                w.items.push_back(std::move(item));
            }
            continue;
        }
        auto decoded = DecodeEmfRecord(w.metafile.RecordBytes(r));
        EXPECT_TRUE(std::holds_alternative<EmfRecord>(decoded)) << EmfRecordName(r.type);
        Item item{false, r.type, 0, {}, {}};
        if (auto* record = std::get_if<EmfRecord>(&decoded)) item.gdi = *record;
        w.items.push_back(std::move(item));
    }
    return w;
}

bool IsGdiDrawing(uint32_t type) {
    switch (type) {
        case EMR_POLYGON:
        case EMR_POLYLINE:
        case EMR_POLYGON16:
        case EMR_POLYLINE16:
        case EMR_LINETO:
        case EMR_ELLIPSE:
        case EMR_RECTANGLE:
        case EMR_EXTTEXTOUTW: return true;
        default: return false;
    }
}

bool IsPlusDrawing(uint32_t type) {
    return type == EmfPlusDrawLines || type == EmfPlusDrawCurve || type == EmfPlusFillRects ||
           type == EmfPlusDrawString || type == EmfPlusDrawDriverString;
}

std::optional<uint32_t> CreatedHandle(const Item& item) {
    if (item.plus) return std::nullopt;
    if (auto* p = std::get_if<EmrCreatePen>(&item.gdi)) return p->ihPen;
    if (auto* p = std::get_if<EmrExtCreatePen>(&item.gdi)) return p->ihPen;
    if (auto* b = std::get_if<EmrCreateBrushIndirect>(&item.gdi)) return b->ihBrush;
    if (auto* f = std::get_if<EmrExtCreateFontIndirectW>(&item.gdi)) return f->ihFonts;
    return std::nullopt;
}

// The chart's two metafile forms: EMF only as the plot request leaves the chart for "emf" (GDI
// drawing), EMF+ dual as "emf+" forces it.
struct FormCase {
    const char* name;
    const char* format;
    bool dual;
    friend void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }
};
const FormCase kForms[] = {{"EmfOnly", "emf", false}, {"EmfPlusDual", "emf+", true}};

class ChartRecords : public ::testing::TestWithParam<FormCase> {};
INSTANTIATE_TEST_SUITE_P(Forms, ChartRecords, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(ChartRecords, HeaderIsThePictureOnANinetySixDpiDevice) {
    SampleChart sample;
    auto w = Export(sample, GetParam().format);
    ASSERT_TRUE(w);
    const EmrHeader& h = w->metafile.header;
    EXPECT_EQ(h.RecordSignature, 0x464D4520u);
    // Bounds in pixels, inclusive; the frame the same picture in hundredths of a millimetre.
    EXPECT_EQ(std::vector<int32_t>({h.Bounds.left, h.Bounds.top, h.Bounds.right, h.Bounds.bottom}),
              std::vector<int32_t>({0, 0, chart_sample::kWidth - 1, chart_sample::kHeight - 1}));
    EXPECT_EQ(h.Frame.left, 0);
    EXPECT_EQ(h.Frame.top, 0);
    EXPECT_NEAR(h.Frame.right, chart_sample::kWidth * 2540.0 / 96, 1.0);
    EXPECT_NEAR(h.Frame.bottom, chart_sample::kHeight * 2540.0 / 96, 1.0);
    EXPECT_DOUBLE_EQ(h.Device.cx * 25.4 / h.Millimeters.cx, 96.0);
    EXPECT_DOUBLE_EQ(h.Device.cy * 25.4 / h.Millimeters.cy, 96.0);
    EXPECT_EQ(h.Bytes, w->fileSize);
    EXPECT_EQ(h.Records, w->metafile.records.size());
    uint32_t highest = 0;
    for (const Item& item : w->items)
        if (auto ih = CreatedHandle(item)) highest = std::max(highest, *ih);
    EXPECT_EQ(h.Handles, highest + 1);
    EXPECT_EQ(w->metafile.hasEmfPlus, GetParam().dual);
    EXPECT_EQ(w->metafile.emfPlusDual, GetParam().dual);
    if (GetParam().dual) {
        ASSERT_TRUE(w->items.front().plus);
        const auto* plusHeader = std::get_if<PlusHeader>(&w->items.front().emfPlus);
        ASSERT_NE(plusHeader, nullptr);
        EXPECT_EQ(plusHeader->LogicalDpiX, 96u);
        EXPECT_EQ(plusHeader->LogicalDpiY, 96u);
        EXPECT_EQ(w->items.back().type, EmfPlusEndOfFile);
    }
}

TEST_P(ChartRecords, EveryObjectIsDeletedAndEverySavedStateRestored) {
    SampleChart sample;
    auto w = Export(sample, GetParam().format);
    ASSERT_TRUE(w);
    std::set<uint32_t> live;
    int created = 0, depth = 0;
    for (const Item& item : w->items) {
        if (item.plus) continue;
        if (auto ih = CreatedHandle(item)) {
            EXPECT_TRUE(live.insert(*ih).second) << "handle " << *ih << " made again while in use";
            EXPECT_GT(*ih, 0u);
            ++created;
        } else if (item.type == EMR_SELECTOBJECT) {
            const uint32_t ih = std::get<EmrObjectIndex>(item.gdi).ihObject;
            EXPECT_TRUE((ih & kStockObjectBit) || live.count(ih)) << "selects handle " << ih << " that is not made";
        } else if (item.type == EMR_DELETEOBJECT) {
            const uint32_t ih = std::get<EmrObjectIndex>(item.gdi).ihObject;
            EXPECT_EQ(live.erase(ih), 1u) << "deletes handle " << ih << " that is not made";
        } else if (item.type == EMR_SAVEDC) {
            ++depth;
        } else if (item.type == EMR_RESTOREDC) {
            EXPECT_GT(depth--, 0) << "restores a state never saved";
        }
    }
    // Pens, brushes and fonts of the grid, the curves, the markers, the titles and the texts.
    EXPECT_GT(created, 10);
    EXPECT_TRUE(live.empty()) << live.size() << " objects are never deleted";
    EXPECT_EQ(depth, 0);
}

// EMF+ players draw GDI records only after an EmfPlusGetDC: all the chart's device-context drawing
// (background, grid, markers, frame) must follow one, and the GDI rendering of a graphics call
// (one drawing right after its EMF+ record) must not, or such players draw it twice.
TEST(ChartRecordsDual, DeviceDrawingFollowsGetDcAndFallbacksDoNot) {
    SampleChart sample;
    auto w = Export(sample, "emf+");
    ASSERT_TRUE(w);
    enum class After { Start, GetDC, Drawing, State } after = After::Start;
    int getDCs = 0, deviceDrawings = 0, plusDrawings = 0, inFallback = 0;
    for (const Item& item : w->items) {
        if (item.plus) {
            if (after == After::Drawing) {
                EXPECT_EQ(inFallback, 1) << "EMF+ drawing " << plusDrawings;
            }
            inFallback = 0;
            if (item.type == EmfPlusGetDC) {
                after = After::GetDC;
                ++getDCs;
            } else if (IsPlusDrawing(item.type)) {
                after = After::Drawing;
                ++plusDrawings;
            } else if (item.type != EmfPlusHeader && item.type != EmfPlusEndOfFile && item.type != EmfPlusObject) {
                after = After::State;
            }
            continue;
        }
        if (!IsGdiDrawing(item.type)) continue;
        if (after == After::GetDC) {
            ++deviceDrawings;
            // Chart text reaches EMF+ players as strings, never as GDI text after a GetDC.
            EXPECT_NE(item.type, EMR_EXTTEXTOUTW);
        } else if (after == After::Drawing) {
            ++inFallback;
        } else {
            ADD_FAILURE() << EmfRecordName(item.type) << " that EMF+ players never draw";
        }
    }
    EXPECT_GT(getDCs, 0);
    EXPECT_GT(deviceDrawings, 20);  // grid lines, markers, the two rings of the frame
    EXPECT_GT(plusDrawings, 20);    // axis lines, ticks, curves, strings
}

// While recording, chart text is drawn on the graphics side: EMF+ strings in the dual form, their
// GDI rendering in both forms.
TEST_P(ChartRecords, TickLabelsTitlesAndTextsAreGraphicsStrings) {
    SampleChart sample;
    auto w = Export(sample, GetParam().format);
    ASSERT_TRUE(w);
    std::map<std::u16string, int> plusStrings, gdiTexts;
    float tickEmSize = 0;
    std::u16string family;
    for (const Item& item : w->items) {
        if (auto* t = std::get_if<EmrExtTextOutW>(&item.gdi)) ++gdiTexts[t->text];
        if (auto* o = std::get_if<PlusObject>(&item.emfPlus))
            if (auto* font = std::get_if<PlusFont>(&o->object)) {
                tickEmSize = tickEmSize == 0 ? font->EmSize : tickEmSize;
                family = font->FamilyName;
            }
        if (auto* s = std::get_if<PlusDrawString>(&item.emfPlus)) ++plusStrings[s->text];
    }
    for (const std::string& text : sample.SureTexts()) {
        const std::u16string wide = WidenText(text);
        EXPECT_TRUE(gdiTexts.count(wide)) << text;
        EXPECT_EQ(plusStrings.count(wide), GetParam().dual ? 1u : 0u) << text;
    }
    if (GetParam().dual) {
        EXPECT_EQ(plusStrings, gdiTexts) << "every string has its GDI rendering, and no GDI text is drawn besides";
        // The first font is the tick font: the default GUI font, Arial at 11 pixels.
        EXPECT_FLOAT_EQ(tickEmSize, 11.0f);
        EXPECT_EQ(family, u"Arial");
    }
}

// While recording, a curve drawn with a solid graphics pen carries dash style 5 with a dash
// pattern that draws solid; a dashed curve keeps its style; the axis pen is not an element's.
TEST(ChartRecordsDual, SolidCurvesCarryDashStyleFiveWhileRecording) {
    SampleChart sample;
    auto w = Export(sample, "emf+");
    ASSERT_TRUE(w);
    std::map<uint8_t, PlusPen> pens;
    std::map<uint32_t, std::set<int32_t>> stylesByColor;  // ARGB of the pen's solid brush
    for (const Item& item : w->items) {
        if (auto* o = std::get_if<PlusObject>(&item.emfPlus))
            if (auto* pen = std::get_if<PlusPen>(&o->object)) pens[o->ObjectId] = *pen;
        uint8_t penId = 0;
        if (auto* l = std::get_if<PlusDrawLines>(&item.emfPlus)) penId = l->PenId;
        else if (auto* c = std::get_if<PlusDrawCurve>(&item.emfPlus)) penId = c->PenId;
        else continue;
        ASSERT_TRUE(pens.count(penId)) << "drawn with pen " << int(penId) << " never defined";
        const PlusPen& pen = pens[penId];
        stylesByColor[pen.Brush.SolidColor].insert(pen.LineStyle);
        if (pen.LineStyle == 5) {
            ASSERT_TRUE(pen.PenDataFlags & PenDataDashedLine);
            ASSERT_FALSE(pen.DashedLineData.empty());
            EXPECT_EQ(pen.DashedLineData.size() % 2, 0u);
            for (float d : pen.DashedLineData) EXPECT_GT(d, 0.0f);
        }
    }
    const auto argb = [](platform::COLORREF c) {
        return 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
    };
    EXPECT_EQ(stylesByColor[argb(chart_sample::kSolidCurve)], std::set<int32_t>{5});
    EXPECT_EQ(stylesByColor[argb(chart_sample::kSecondAxisCurve)], std::set<int32_t>{5});
    EXPECT_EQ(stylesByColor[argb(chart_sample::kDashedCurve)], std::set<int32_t>{1});
    EXPECT_EQ(stylesByColor[0xFF000000u], std::set<int32_t>{0});  // axis lines and ticks
}

// The vertical titles are drawn turned by 270 degrees, reading upward, centred on the plot area.
TEST_P(ChartRecords, VerticalTitlesAreTurnedAndCentredOnThePlotArea) {
    SampleChart sample;
    auto w = Export(sample, GetParam().format);
    ASSERT_TRUE(w);
    const platform::Rect plot = sample.chart.m_rcPlot;
    const double middle = (plot.top + plot.bottom) / 2.0;
    struct Title {
        std::u16string text;
        double left, right;  // where the turned text's cell lies across
    };
    const Title titles[] = {{WidenText(chart_sample::kTitleY), 0, 20},
                            {WidenText(chart_sample::kTitleY2), chart_sample::kWidth - 22.0, chart_sample::kWidth}};
    for (const Title& title : titles) {
        SCOPED_TRACE(std::string(title.text.begin(), title.text.end()));
        // The GDI rendering: a font of escapement 900 and a box taller than wide around the middle.
        int32_t escapement = -1;
        std::optional<RectL> box;
        PlusMatrix world;
        std::optional<PlusMatrix> turned;
        for (const Item& item : w->items) {
            if (auto* f = std::get_if<EmrExtCreateFontIndirectW>(&item.gdi)) escapement = f->lfEscapement;
            if (auto* t = std::get_if<EmrExtTextOutW>(&item.gdi); t && t->text == title.text) box = t->Bounds;
            if (auto* m = std::get_if<PlusTransform>(&item.emfPlus)) world = m->MatrixData;
            if (item.type == EmfPlusResetWorldTransform) world = PlusMatrix{};
            if (auto* s = std::get_if<PlusDrawString>(&item.emfPlus); s && s->text == title.text) turned = world;
            if (box && escapement >= 0) break;
        }
        ASSERT_TRUE(box);
        EXPECT_EQ(escapement, 900);
        EXPECT_GT(box->bottom - box->top, 3 * (box->right - box->left));
        EXPECT_NEAR((box->top + box->bottom) / 2.0, middle, 1.5);
        EXPECT_GE(box->left, title.left);
        EXPECT_LE(box->right, title.right);
        if (GetParam().dual) {
            ASSERT_TRUE(turned);
            const float expected[4] = {0, -1, 1, 0};
            for (int i = 0; i < 4; ++i) EXPECT_NEAR(turned->m[i], expected[i], 1e-6) << "m" << i;
        }
    }
    if (GetParam().dual) {
        // Every other string stands upright: the turn is reset after each title.
        PlusMatrix world;
        for (const Item& item : w->items) {
            if (auto* m = std::get_if<PlusTransform>(&item.emfPlus)) world = m->MatrixData;
            if (item.type == EmfPlusResetWorldTransform) world = PlusMatrix{};
            const auto* s = std::get_if<PlusDrawString>(&item.emfPlus);
            if (!s || s->text == titles[0].text || s->text == titles[1].text) continue;
            EXPECT_EQ(world.m[0], 1.0f) << std::string(s->text.begin(), s->text.end());
            EXPECT_EQ(world.m[1], 0.0f);
        }
    }
}

}  // namespace
