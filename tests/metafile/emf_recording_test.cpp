// The enhanced metafiles the metafile target writes: header, objects, the record order of the dual
// form, the EMF+ records of graphics calls, and an independent converter's view of the files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/raster_target.h"
#include "tests/metafile/metafile_test_support.h"

namespace platform::metafile::testing {
namespace {

// Tests of this suite run once for each picture type, 3 and 5; GetParam() gives the type, which
// most of them hand on to SampleFile.
class EveryType : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(Types, EveryType, ::testing::Values(3, 5));

TEST(MetafileTargetCreate, RefusesEmptyPicturesAndUnknownTypes) {
    struct Case {
        int width, height, type;
        bool made;
    };
    // Either side being zero or negative is refused, and so is a type other than 3 and 5. One
    // pixel is enough, and a width of 40000, beyond the signed 16-bit range, is still accepted.
    const Case cases[] = {{0, 10, 3, false},  {10, 0, 5, false}, {-5, 10, 3, false}, {10, 10, 4, false},
                          {10, 10, 0, false}, {1, 1, 3, true},   {1, 1, 5, true},    {40000, 3, 5, true}};
    for (const Case& c : cases)
        EXPECT_EQ(MetafileTarget::Create(c.width, c.height, c.type) != nullptr, c.made)
            << c.width << "x" << c.height << " type " << c.type;
}

TEST_P(EveryType, HeaderDescribesThePictureAndTheFile) {
    const std::vector<uint8_t> file = SampleFile(GetParam());
    const std::vector<EmfRec> records = Walk(file);
    // The checks below read the last record, so a file without at least a header and an end record
    // must stop the test here.
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(U32(file, 0), EMR_HEADER);
    EXPECT_EQ(U32(file, 4), kEmfHeaderSize);
    // Bounds: the picture's box, inclusive; frame: the same box in hundredths of a millimetre.
    EXPECT_EQ(I32(file, 8), 0);
    EXPECT_EQ(I32(file, 12), 0);
    // Inclusive bounds end one pixel short of the size: a picture 100 pixels wide has its right
    // bound at 99.
    EXPECT_EQ(I32(file, 16), kSampleWidth - 1);
    EXPECT_EQ(I32(file, 20), kSampleHeight - 1);
    EXPECT_EQ(I32(file, 24), 0);
    EXPECT_EQ(I32(file, 28), 0);
    // An inch is 2540 hundredths of a millimetre, so 96 pixels give a frame of 2540.
    EXPECT_EQ(I32(file, 32), std::lround(kSampleWidth * 2540.0 / 96));
    EXPECT_EQ(I32(file, 36), std::lround(kSampleHeight * 2540.0 / 96));
    EXPECT_EQ(U32(file, 40), ENHMETA_SIGNATURE);
    EXPECT_EQ(U32(file, 44), 0x00010000u);
    // Size and record count are known only once the file is complete, so these two lines catch a
    // header that was not brought up to date at the end.
    EXPECT_EQ(U32(file, 48), file.size());
    EXPECT_EQ(U32(file, 52), records.size());
    // The reference device has 96 pixels per inch: device size over millimetres, and micrometres.
    const int32_t deviceX = I32(file, 72), deviceY = I32(file, 76);
    // For example, 1920 pixels over 508 mm give 1920 * 25.4 / 508 = 96. The millimetre fields are
    // whole numbers, so the device size has to be one that divides without rounding.
    EXPECT_DOUBLE_EQ(deviceX * 25.4 / I32(file, 80), 96.0);
    EXPECT_DOUBLE_EQ(deviceY * 25.4 / I32(file, 84), 96.0);
    EXPECT_DOUBLE_EQ(deviceX * 25400.0 / U32(file, 100), 96.0);
    EXPECT_DOUBLE_EQ(deviceY * 25400.0 / U32(file, 104), 96.0);
    // Handles: the highest index used, plus the reserved index 0.
    uint32_t highest = 0;
    // A creation record carries its handle index directly after type and size, at offset 8.
    for (const EmfRec& r : records)
        if (IsObjectCreation(r.type)) highest = std::max(highest, U32(file, r.at + 8));
    EXPECT_EQ(U16(file, 56), highest + 1);
    EXPECT_EQ(records.back().type, EMR_EOF);
    EXPECT_EQ(records.back().size, 20u);
}

// Replays the file against a model of the handle table: live holds the indices now in use and
// depth the number of open SaveDC levels. A deleted index may be created again, but both must be
// back to empty at the end.
TEST_P(EveryType, EveryObjectIsCreatedOnAFreeHandleAndDeletedOnce) {
    const std::vector<uint8_t> file = SampleFile(GetParam());
    const uint16_t handles = U16(file, 56);
    std::set<uint32_t> live;
    int depth = 0, created = 0;
    for (const EmfRec& r : Walk(file)) {
        // The index is read before the type is known. A record of only 8 bytes, such as SaveDC,
        // has no such field, and reading it would run into the next record.
        const uint32_t ih = r.size >= 12 ? U32(file, r.at + 8) : 0;
        if (IsObjectCreation(r.type)) {
            EXPECT_TRUE(live.insert(ih).second) << "handle " << ih << " created while in use";
            EXPECT_GT(ih, 0u);
            EXPECT_LT(ih, handles);
            ++created;
        } else if (r.type == EMR_SELECTOBJECT) {
            // Stock objects are marked by a flag in the index and exist without being created, so
            // they are exempt from the lookup.
            EXPECT_TRUE((ih & kStockObjectFlag) || live.count(ih)) << "selects unknown handle " << ih;
        } else if (r.type == EMR_DELETEOBJECT) {
            EXPECT_EQ(live.erase(ih), 1u) << "deletes unknown handle " << ih;
        } else if (r.type == EMR_SAVEDC) {
            ++depth;
        } else if (r.type == EMR_RESTOREDC) {
            // -1 restores the most recently saved state, which is what lets a plain counter stand
            // for the nesting.
            EXPECT_EQ(I32(file, r.at + 8), -1);
            // The value before the decrement is tested, so a restore with nothing saved fails at
            // depth 0.
            EXPECT_GT(depth--, 0);
        }
    }
    // Without this, a file that creates no objects would pass the leak check for nothing.
    EXPECT_GT(created, 0);
    EXPECT_TRUE(live.empty()) << live.size() << " handles leak";
    EXPECT_EQ(depth, 0);
}

// Type 3 is the GDI rendering alone; type 5 is the same rendering with EMF+ comments between.
TEST(EmfDualForm, HoldsTheCompleteGdiRenderingOfTheEmfOnlyForm) {
    const std::vector<uint8_t> only = SampleFile(3), dual = SampleFile(5);
    // Cuts a file down to its GDI records, each with all its bytes. The header is left out because
    // it holds the file size and record count, which differ between the two forms.
    auto gdi = [](const std::vector<uint8_t>& file) {
        std::vector<std::vector<uint8_t>> out;
        for (const EmfRec& r : Walk(file))
            if (r.type != EMR_COMMENT && r.type != EMR_HEADER)
                out.emplace_back(file.begin() + static_cast<ptrdiff_t>(r.at),
                                 file.begin() + static_cast<ptrdiff_t>(r.at + r.size));
        return out;
    };
    for (const EmfRec& r : Walk(only)) EXPECT_NE(r.type, EMR_COMMENT);
    // Compares content and order, so one record more, less or moved in the dual form fails.
    EXPECT_EQ(gdi(only), gdi(dual));
}

TEST(EmfDualForm, StartsWithTheEmfPlusHeaderAndEndsWithItsEndOfFile) {
    const std::vector<uint8_t> file = SampleFile(5);
    const std::vector<EmfRec> records = Walk(file);
    // Header, first comment, last comment and end record: with four records the comments at index
    // 1 and at size() - 2 are two different ones.
    ASSERT_GE(records.size(), 4u);
    const EmfRec& first = records[1];
    ASSERT_TRUE(first.IsEmfPlus());
    ASSERT_EQ(first.plus.size(), 1u);
    const EmfPlusRec& header = first.plus[0];
    EXPECT_EQ(header.type, EmfPlusHeader);
    EXPECT_EQ(header.flags, 0x0001);  // dual
    // Four fields of 4 bytes: version, flags and the horizontal and vertical resolution, read
    // below at offsets 0, 4, 8 and 12.
    EXPECT_EQ(header.dataSize, 16u);
    EXPECT_EQ(U32(file, header.data), kEmfPlusGraphicsVersion);
    EXPECT_EQ(U32(file, header.data + 4), 1u);  // a video display as reference
    EXPECT_EQ(U32(file, header.data + 8), 96u);
    EXPECT_EQ(U32(file, header.data + 12), 96u);
    // The GDI end record has to be last, so the EMF+ end sits in the comment before it. Other EMF+
    // records may share that comment as long as the end comes last.
    const EmfRec& last = records[records.size() - 2];
    ASSERT_TRUE(last.IsEmfPlus());
    EXPECT_EQ(last.plus.back().type, EmfPlusEndOfFile);
}

// An EMF+ player draws GDI records only after an EmfPlusGetDC: the device context's records must
// all follow one, and the GDI rendering of a graphics call must never follow one.
TEST(EmfDualForm, DeviceRecordsFollowGetDcAndFallbacksFollowTheirEmfPlusRecord) {
    const std::vector<uint8_t> file = SampleFile(5);
    // Remembers which kind of EMF+ comment came last, since that decides what the GDI records
    // after it are: device-context output after GetDC, the fallback of a graphics call after
    // Drawing, and out of place after Header or State.
    enum class After { Header, GetDC, Drawing, State } after = After::Header;
    int getDCs = 0, deviceDrawings = 0, fallbacks = 0, drawingsInFallback = 0;
    // Closes the run of GDI records after an EMF+ drawing. Each such drawing must have exactly one
    // GDI drawing record as its counterpart; pens, fonts and selections in between are not
    // counted.
    auto endFallback = [&] {
        if (after == After::Drawing) {
            EXPECT_EQ(drawingsInFallback, 1) << "fallback " << fallbacks;
        }
        drawingsInFallback = 0;
    };
    for (const EmfRec& r : Walk(file)) {
        if (r.type == EMR_HEADER || r.type == EMR_EOF) continue;
        if (r.IsEmfPlus()) {
            // Must run before the state changes below, because it judges the run that this comment
            // ends.
            endFallback();
            // These are the EMF+ drawing types the test knows. A sample that draws with another
            // type needs it added here and in the clip test, or its fallback would be reported as
            // misplaced.
            const bool draws = std::any_of(r.plus.begin(), r.plus.end(), [](const EmfPlusRec& p) {
                return p.type == EmfPlusDrawLines || p.type == EmfPlusDrawCurve || p.type == EmfPlusFillRects ||
                       p.type == EmfPlusDrawString;
            });
            if (r.HasPlus(EmfPlusGetDC)) {
                // GetDC has to be alone in its comment: an EMF+ record after it would hand control
                // back to EMF+ before any GDI record was played.
                EXPECT_EQ(r.plus.size(), 1u);
                after = After::GetDC;
                ++getDCs;
            } else if (draws) {
                after = After::Drawing;
                ++fallbacks;
            } else if (!r.HasPlus(EmfPlusHeader) && !r.HasPlus(EmfPlusEndOfFile)) {
                // Objects, transforms and other settings end the reach of an earlier GetDC, so a
                // GDI record directly after them is a failure.
                after = After::State;
            }
            continue;
        }
        switch (after) {
            case After::GetDC: deviceDrawings += IsGdiDrawing(r.type); break;
            case After::Drawing: drawingsInFallback += IsGdiDrawing(r.type); break;
            default: ADD_FAILURE() << "GDI record " << r.type << " that EMF+ players never see"; break;
        }
    }
    endFallback();
    EXPECT_EQ(getDCs, 2);  // the two hand-outs, nothing more
    EXPECT_EQ(deviceDrawings, kSampleDeviceDrawings);
    EXPECT_EQ(fallbacks, kSampleGraphicsDrawings);
}

// Players that fit their view to what is drawn must see nothing beyond the picture: before any
// drawing record, GDI records and (in the dual form) EMF+ records clip to the picture's box, and
// the GDI clip follows an EmfPlusGetDC so that EMF+ players apply it to device-context drawing too.
TEST_P(EveryType, TheFirstRecordsClipToThePicture) {
    const std::vector<uint8_t> file = SampleFile(GetParam());
    bool gdiClip = false, plusClip = false, afterGetDC = false;
    for (const EmfRec& r : Walk(file)) {
        for (const EmfPlusRec& p : r.plus) {
            // Holds whether the latest EMF+ record was a GetDC. GDI records carry no EMF+ records,
            // so the value lasts across them until the next EMF+ comment.
            afterGetDC = p.type == EmfPlusGetDC;
            if (p.type == EmfPlusDrawLines || p.type == EmfPlusDrawCurve || p.type == EmfPlusFillRects ||
                p.type == EmfPlusDrawString) {
                EXPECT_TRUE(plusClip) << "EMF+ drawing before the clip";
            }
            if (p.type != EmfPlusSetClipRect) continue;
            EXPECT_FALSE(plusClip) << "a second EMF+ clip";
            plusClip = true;
            EXPECT_EQ(p.flags, 0) << "combine mode: replace";
            // Four floats: x, y, width and height. Unlike the GDI clip below, this one stores a
            // size and not the far corner, though with an origin of 0 the numbers agree.
            ASSERT_EQ(p.dataSize, 16u);
            EXPECT_EQ(F32(file, p.data), 0.0f);
            EXPECT_EQ(F32(file, p.data + 4), 0.0f);
            EXPECT_EQ(F32(file, p.data + 8), float(kSampleWidth));
            EXPECT_EQ(F32(file, p.data + 12), float(kSampleHeight));
        }
        // Tested before this record's own clip is noted, so the order in the file is what counts.
        if (IsGdiDrawing(r.type)) {
            EXPECT_TRUE(gdiClip) << "GDI drawing before the clip";
        }
        if (r.type != EMR_INTERSECTCLIPRECT) continue;
        EXPECT_FALSE(gdiClip) << "a second GDI clip";
        gdiClip = true;
        // Only the dual form has GetDC records; in type 3 the clip stands on its own.
        if (GetParam() == 5) {
            EXPECT_TRUE(afterGetDC);
        }
        // Type and size take 8 bytes and the four edges 16.
        ASSERT_EQ(r.size, 24u);
        // Right and bottom exclusive, as the call takes them.
        EXPECT_EQ(I32(file, r.at + 8), 0);
        EXPECT_EQ(I32(file, r.at + 12), 0);
        EXPECT_EQ(I32(file, r.at + 16), kSampleWidth);
        EXPECT_EQ(I32(file, r.at + 20), kSampleHeight);
    }
    EXPECT_TRUE(gdiClip);
    // The EMF+ clip must be there in the dual form and absent from type 3.
    EXPECT_EQ(plusClip, GetParam() == 5);
}

// An EmfPlusPen object as the tests need it.
struct PlusPen {
    uint32_t flags = 0;
    float width = 0;
    // -1 marks a cap that the file does not give, as 0 is itself a cap value; a missing line style
    // means solid, which is 0.
    int32_t startCap = -1, endCap = -1, lineStyle = 0;
    std::vector<float> dashes;
};

// Reads a pen from its object data. The fixed part ends at offset 20; after it come only the
// optional fields whose flag is set, in a fixed order, so each one's place depends on those before
// it. It suits pens that use no optional fields but the four handled here.
PlusPen ReadPen(const std::vector<uint8_t>& file, size_t at) {
    PlusPen pen;
    pen.flags = U32(file, at + 8);
    pen.width = F32(file, at + 16);
    size_t p = at + 20;
    // Moves p past the field and reads at its old place. With both caps and the line style present
    // they lie at 20, 24 and 28, the dash count at 32 and the first dash at 36.
    if (pen.flags & PenDataStartCap) pen.startCap = I32(file, (p += 4) - 4);
    if (pen.flags & PenDataEndCap) pen.endCap = I32(file, (p += 4) - 4);
    if (pen.flags & PenDataLineStyle) pen.lineStyle = I32(file, (p += 4) - 4);
    if (pen.flags & PenDataDashedLine) {
        const uint32_t n = U32(file, p);
        for (uint32_t i = 0; i < n; ++i) pen.dashes.push_back(F32(file, p + 4 + 4 * i));
    }
    return pen;
}

// Each EMF+ line drawing with the pen it was drawn with and the GDI pen of its fallback.
struct Stroke {
    PlusPen pen;
    uint32_t gdiStyle = 0, gdiWidth = 0;
    std::vector<uint32_t> gdiDashes;
};

// Pairs each EMF+ line drawing with the pen object recorded last before it and with the first GDI
// pen created after it. This relies on the fallback directly following its EMF+ record, as the
// test of the record order checks.
std::vector<Stroke> Strokes(const std::vector<uint8_t>& file) {
    std::vector<Stroke> strokes;
    PlusPen current;
    bool awaitingFallback = false;
    for (const EmfRec& r : Walk(file)) {
        for (const EmfPlusRec& p : r.plus) {
            // Bits 8 to 14 of the flags hold the object type and the low byte its table slot; the
            // mask drops the top bit, which marks a continued object. The shift binds tighter than
            // the mask, so 0x0203 gives type 2 in slot 3.
            if (p.type == EmfPlusObject && (p.flags >> 8 & 0x7F) == ObjectTypePen) current = ReadPen(file, p.data);
            if (p.type == EmfPlusDrawLines || p.type == EmfPlusDrawCurve) {
                strokes.push_back(Stroke{current, 0, 0, {}});
                awaitingFallback = true;
            }
        }
        // Cleared after the first pen, so that pens created later for device-context drawing do
        // not overwrite the stroke's values.
        if (awaitingFallback && r.type == EMR_EXTCREATEPEN) {
            strokes.back().gdiStyle = U32(file, r.at + 28);
            strokes.back().gdiWidth = U32(file, r.at + 32);
            // The dash count is at offset 48 and the dash lengths follow from 52, 4 bytes each.
            for (uint32_t i = 0; i < U32(file, r.at + 48); ++i)
                strokes.back().gdiDashes.push_back(U32(file, r.at + 52 + 4 * i));
            awaitingFallback = false;
        }
    }
    return strokes;
}

TEST(EmfPlusPens, DashStyleFiveWithoutPatternIsAWellFormedCustomDashThatDrawsSolid) {
    const std::vector<Stroke> strokes = Strokes(SampleFile(5));
    ASSERT_EQ(strokes.size(), 4u);  // axis, curve as lines, curve, dash-dot
    for (const Stroke* s : {&strokes[1], &strokes[2]}) {
        // A custom style is well formed only with its dash data, so both flags are needed
        // together.
        EXPECT_EQ(s->pen.flags & (PenDataLineStyle | PenDataDashedLine), PenDataLineStyle | PenDataDashedLine);
        EXPECT_EQ(s->pen.lineStyle, 5);
        EXPECT_EQ(s->pen.startCap, 2);  // round
        EXPECT_EQ(s->pen.endCap, 2);
        ASSERT_EQ(s->pen.dashes.size(), 2u);
        // Positive lengths; the first gap lies beyond any picture's diagonal and is thinner than
        // a thousandth of a pixel, for any pen from a pixel wide to a hundred.
        EXPECT_GT(s->pen.dashes[1], 0.0f);
        // Dash lengths count in pen widths. At a width of one pixel the first dash must outlast
        // the diagonal of a 32767 pixel square, about 46340; the factor 1.5 asks for 49150.5.
        EXPECT_GE(s->pen.dashes[0] * 1.0, 32767 * 1.5);
        // At a pen width of 100 the gap may cover a thousandth of a pixel at most, so the stored
        // value is 0.00001 or less.
        EXPECT_LE(s->pen.dashes[1] * 100.0, 1e-3);
        // Its GDI rendering: a solid geometric pen with round ends.
        EXPECT_EQ(s->gdiStyle & PS_STYLE_MASK, PS_SOLID);
        EXPECT_EQ(s->gdiStyle & PS_ENDCAP_MASK, PS_ENDCAP_ROUND);
        EXPECT_EQ(s->gdiWidth, 2u);
    }
    const Stroke& dashDot = strokes[3];
    EXPECT_EQ(dashDot.pen.lineStyle, 3);
    // Dash-dot is a predefined style, so the EMF+ pen needs no lengths of its own, while the GDI
    // pen spells them out as dash 3, gap 1, dot 1, gap 1.
    EXPECT_EQ(dashDot.pen.flags & PenDataDashedLine, 0u);
    EXPECT_EQ(dashDot.gdiStyle & PS_STYLE_MASK, PS_USERSTYLE);
    EXPECT_EQ(dashDot.gdiStyle & PS_ENDCAP_MASK, PS_ENDCAP_FLAT);
    EXPECT_EQ(dashDot.gdiDashes, (std::vector<uint32_t>{3, 1, 1, 1}));
    const Stroke& axis = strokes[0];
    // No flags means no optional fields: a plain solid pen with default caps.
    EXPECT_EQ(axis.pen.flags, 0u);
    EXPECT_EQ(axis.gdiStyle & PS_STYLE_MASK, PS_SOLID);
}

TEST(EmfPlusText, GraphicsTextIsRecordedAsStringsWithItsFontAndTheRotatedTitleTurns) {
    const std::vector<uint8_t> file = SampleFile(5);
    std::vector<std::u16string> strings, fallbackTexts;
    std::vector<Matrix> transforms;  // in force at each string
    Matrix world;
    std::u16string family;
    float emSize = 0;
    // The alignments start at 9, which no file should hold, so the checks for 0 below pass only if
    // a string format was really read.
    uint32_t formatFlags = 0, alignment = 9, lineAlign = 9;
    std::vector<int32_t> fallbackEscapements;
    Point turnedOrigin;
    for (const EmfRec& r : Walk(file)) {
        for (const EmfPlusRec& p : r.plus) {
            if (p.type == EmfPlusSetWorldTransform)
                world = Matrix{F32(file, p.data),      F32(file, p.data + 4),  F32(file, p.data + 8),
                               F32(file, p.data + 12), F32(file, p.data + 16), F32(file, p.data + 20)};
            if (p.type == EmfPlusResetWorldTransform) world = Matrix{};
            // The font's data holds the size at offset 4, the unit at 8, the name's length in
            // UTF-16 units at 20 and the name from 24. Each further font replaces the last, hence
            // the clear.
            if (p.type == EmfPlusObject && (p.flags >> 8 & 0x7F) == ObjectTypeFont) {
                emSize = F32(file, p.data + 4);
                EXPECT_EQ(U32(file, p.data + 8), UnitPixel);
                family.clear();
                for (uint32_t i = 0; i < U32(file, p.data + 20); ++i)
                    family += static_cast<char16_t>(U16(file, p.data + 24 + 2 * i));
            }
            if (p.type == EmfPlusObject && (p.flags >> 8 & 0x7F) == ObjectTypeStringFormat) {
                formatFlags = U32(file, p.data + 4);
                alignment = U32(file, p.data + 12);
                lineAlign = U32(file, p.data + 16);
            }
            if (p.type == EmfPlusDrawString) {
                // With this flag the brush field holds a colour as alpha, red, green, blue and not
                // an object's slot; the value expected is opaque black.
                EXPECT_TRUE(p.flags & kBrushIdIsColor);
                EXPECT_EQ(U32(file, p.data), 0xFF000000u);
                std::u16string text;
                for (uint32_t i = 0; i < U32(file, p.data + 8); ++i)
                    text += static_cast<char16_t>(U16(file, p.data + 28 + 2 * i));
                strings.push_back(text);
                // Copies the transform as it stands now, because a later reset would change world.
                transforms.push_back(world);
            }
        }
        if (r.type == EMR_EXTCREATEFONTINDIRECTW) fallbackEscapements.push_back(I32(file, r.at + 20));
        if (r.type == EMR_EXTTEXTOUTW) {
            fallbackTexts.push_back(EmfText(file, r));
            if (fallbackTexts.back() == u"y title") turnedOrigin = Point{I32(file, r.at + 36), I32(file, r.at + 40)};
        }
    }
    // Stops the test on any other count, since transforms[1] is read below.
    ASSERT_EQ(strings, (std::vector<std::u16string>{u"x title", u"y title"}));
    EXPECT_EQ(family, u"Arial");
    FontEngine fonts;
    LogFont labels;
    // A positive height means the whole cell and not the em square, so the expected em size has to
    // come from the font engine and is not simply 16.
    labels.lfHeight = 16;
    labels.SetFaceName("Arial");
    EXPECT_FLOAT_EQ(emSize, static_cast<float>(fonts.Resolve(labels).ppem));
    // The format of the second string: the generic default.
    EXPECT_EQ(formatFlags, 0u);
    EXPECT_EQ(alignment, 0u);
    EXPECT_EQ(lineAlign, 0u);
    EXPECT_TRUE(transforms[0].IsIdentity());
    const Matrix& turned = transforms[1];  // 270 degrees: x runs up the picture
    // With these values the point (1, 0) maps to (0, -1), one pixel up, as y grows downward.
    EXPECT_EQ(turned.m11, 0);
    EXPECT_EQ(turned.m12, -1);
    EXPECT_EQ(turned.m21, 1);
    EXPECT_EQ(turned.m22, 0);
    // The GDI renderings: the same texts, the turned one with a font of escapement 900.
    EXPECT_NE(std::find(fallbackTexts.begin(), fallbackTexts.end(), u"x title"), fallbackTexts.end());
    EXPECT_NE(std::find(fallbackTexts.begin(), fallbackTexts.end(), u"y title"), fallbackTexts.end());
    // The turned title's font is the last one created. Escapement counts tenths of a degree
    // counterclockwise, so 900 is the same turn as 270 degrees clockwise.
    EXPECT_EQ(fallbackEscapements.back(), 900);
    // Its cell's top left (-100, 0) turned to the device: the left edge, reading upward from y 100.
    EXPECT_EQ(turnedOrigin, (Point{0, 100}));
}

TEST(EmfPlusState, SmoothingAndCompositingQualityAreRecorded) {
    const std::vector<uint8_t> file = SampleFile(5);
    // Every change of the two settings is kept in file order, so a repeated or swapped record
    // fails as well as a wrong value. The expected 9 is mode 4 shifted left by one plus the on
    // bit, and 3 is quality 2 plus 1.
    std::vector<std::pair<uint16_t, uint16_t>> state;
    for (const EmfRec& r : Walk(file))
        for (const EmfPlusRec& p : r.plus)
            if (p.type == EmfPlusSetAntiAliasMode || p.type == EmfPlusSetCompositingQuality)
                state.emplace_back(p.type, p.flags);
    // Anti-alias mode 4 with the anti-alias bit; quality 2 numbered from 1 in the file.
    EXPECT_EQ(state, (std::vector<std::pair<uint16_t, uint16_t>>{{EmfPlusSetAntiAliasMode, 9},
                                                                 {EmfPlusSetCompositingQuality, 3}}));
}

TEST(EmfText, ExtentsAreTheRasterTargetsAndAdvancesAddUpToThem) {
    auto metafile = MetafileTarget::Create(100, 100, 5);
    auto raster = RasterTarget::CreateScratch(100, 100);
    struct Case {
        std::u16string text;
        int32_t height;
        const char* face;
        int32_t weight;
    };
    // The cases mix negative heights (em size) with a positive one (cell height), and include
    // accented letters, a font without a face name, and a character that takes two UTF-16 units.
    const Case cases[] = {{u"0.25", -11, "Arial", 400},
                          {u"Gr\u00FC\u00DFe \u20AC", 16, "Times New Roman", 700},
                          {u"y title", -40, "", 300},
                          {u"\U0001F600 1", -11, "Courier New", 400}};
    for (const Case& c : cases) {
        LogFont font;
        font.lfHeight = c.height;
        font.lfWeight = c.weight;
        font.SetFaceName(c.face);
        EXPECT_EQ(metafile->TextExtent(c.text, font), raster->TextExtent(c.text, font));
        EXPECT_EQ(metafile->FontAscent(font), raster->FontAscent(font));
    }
    // The text output of the sample: its advances give the run's width.
    const std::vector<uint8_t> file = SampleFile(3);
    LogFont small;
    small.lfHeight = -11;
    small.lfWeight = 400;
    small.SetFaceName("Arial");
    for (const EmfRec& r : Walk(file)) {
        if (r.type != EMR_EXTTEXTOUTW || EmfText(file, r) != u"Gr\u00FC\u00DFe \u20AC 10") continue;
        int64_t sum = 0;
        // The advances start at the offset stored at 72, counted from the start of the record,
        // with one 4-byte value for each of the characters counted at 44.
        for (uint32_t i = 0; i < U32(file, r.at + 44); ++i) sum += I32(file, r.at + U32(file, r.at + 72) + 4 * i);
        EXPECT_EQ(sum, raster->TextExtent(u"Gr\u00FC\u00DFe \u20AC 10", small).cx);
        // The first match settles the test; the failure below is reached only if the text was
        // never written.
        return;
    }
    ADD_FAILURE() << "text output not found";
}

TEST_P(EveryType, Emf2svgAcceptsTheFile) {
    ASSERT_TRUE(std::filesystem::exists(TULVAR_EMF2SVG)) << "emf2svg-conv is needed";
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir / "chart.emf", SampleFile(GetParam())));
    ASSERT_EQ(
        RunTool(std::string(TULVAR_EMF2SVG) + " -i '" + (dir / "chart.emf") + "' -o '" + (dir / "chart.svg") + "'"), 0);
    const std::string svg = ReadText(dir / "chart.svg");
    // These texts come from both graphics calls and device-context output, with characters beyond
    // ASCII to show that the UTF-16 text survives conversion to UTF-8.
    for (const char* text : {"x title", "y title", "1.5", "Grüße € 10"})
        EXPECT_NE(svg.find(text), std::string::npos) << text;
    // Its record dump reads the EMF+ records too, and finds no record it takes for corrupt.
    const std::string dump = dir / "dump.txt";
    ASSERT_EQ(
        RunTool(std::string(TULVAR_EMF2SVG) + " -v -p -i '" + (dir / "chart.emf") + "' -o '" + (dir / "plus.svg") + "'",
                dump),
        0);
    const std::string text = ReadText(dump);
    EXPECT_EQ(text.find("corruption"), std::string::npos);
    if (GetParam() == 5) {
        for (const char* record : {"U_PMR_Header", "U_PMR_GetDC", "U_PMR_Object", "U_PMR_DrawLines", "U_PMR_DrawCurve",
                                   "U_PMR_FillRects", "U_PMR_DrawString", "U_PMR_SetWorldTransform", "U_PMR_EndOfFile"})
            EXPECT_NE(text.find(record), std::string::npos) << record;
        // Ties the dump to the pen test above: style 5 arrives with two dash lengths.
        EXPECT_NE(text.find("Style:5 DashedLineData: Elements:2"), std::string::npos);
        EXPECT_NE(text.find("Family:<Arial>"), std::string::npos);
    } else {
        // The GDI-only form must show no EMF+ record at all.
        EXPECT_EQ(text.find("U_PMR_"), std::string::npos);
    }
}

TEST(MetafileTargetWrite, WritesTheBytesOrFailsLeavingNothing) {
    TempDir dir;
    auto target = MetafileTarget::Create(kSampleWidth, kSampleHeight, 5);
    DrawSample(*target);
    struct Case {
        std::string path;
        bool written;
    };
    // A space and a two-byte UTF-8 character in the folder name check that the path reaches the
    // file system unchanged.
    ASSERT_EQ(::mkdir((dir / "a folder \xC3\xBC").c_str(), 0755), 0);
    const Case cases[] = {{dir / "chart.emf", true},
                          {dir / "a folder \xC3\xBC/chart without extension", true},
                          {dir / "missing folder/chart.emf", false},
                          {dir / "", false}};
    // One target serves all the cases, so writing must leave its bytes intact, even after a failed
    // attempt.
    for (const Case& c : cases) {
        EXPECT_EQ(target->WriteToFile(c.path), c.written) << c.path;
        if (c.written) {
            EXPECT_EQ(ReadFile(c.path), target->Bytes()) << c.path;
        } else {
            EXPECT_FALSE(std::filesystem::is_regular_file(c.path)) << c.path;
        }
    }
    // This Linux device opens normally but fails each write for lack of space, so success may not
    // be judged by the open alone. Where it does not exist the check is skipped.
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_FALSE(target->WriteToFile("/dev/full"));
    }
}

}  // namespace
}  // namespace platform::metafile::testing
