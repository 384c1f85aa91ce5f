// Windows metafiles converted from our enhanced metafiles: header and checksum, object table,
// 16-bit coordinates, Windows-1252 text, and wmf2svg's view of them.
#include <gtest/gtest.h>

#include <set>

#include "platform/metafile/wmf_converter.h"
#include "tests/metafile/metafile_test_support.h"

namespace platform::metafile::testing {
namespace {

// Converts recorded pictures to Windows metafiles and checks the bytes that come out, mostly
// record by record. SampleWmf converts the shared sample, while other tests record a picture of
// their own into a MetafileTarget and convert its Bytes(). WalkWmf splits the result into WmfRec
// entries, which hold offsets and no data, so Param needs the same buffer that was walked.
// Functions are compared by their record numbers, and parameters are read as signed words because
// clipped geometry may lie just left of or above the picture. The last tests turn to damaged
// input, the file form and an outside reader.
struct WmfRec {
    uint16_t function;
    size_t at;       // parameters
    uint32_t words;  // whole record
    int16_t Param(const std::vector<uint8_t>& b, size_t i) const { return static_cast<int16_t>(U16(b, at + 2 * i)); }
};

// The placeable header stands before the standard metafile header. Offsets inside the standard
// header are therefore added to this size, and the word count stored there leaves these 22 bytes
// out.
constexpr size_t kPlaceableSize = 22;

// Steps from record to record by the size each one states, from byte 22 + 18 = 40 up to and
// including the end record. Failures are reported with EXPECT because an ASSERT can only be used
// in a function that returns void.
std::vector<WmfRec> WalkWmf(const std::vector<uint8_t>& file) {
    std::vector<WmfRec> records;
    size_t at = kPlaceableSize + 18;
    while (at + 6 <= file.size()) {
        const uint32_t words = U32(file, at);
        EXPECT_GE(words, 3u);
        // The size is doubled in 64 bits: a count of 0x80000000 words would wrap to 0 bytes in 32
        // bits and pass as fitting.
        EXPECT_LE(2ull * words, file.size() - at);
        // A count of 0 would leave the offset where it is and loop forever, and one that is too
        // large would lead past the buffer, so the walk stops at the first bad size.
        if (words < 3 || 2ull * words > file.size() - at) break;
        records.push_back(WmfRec{U16(file, at + 4), at + 6, words});
        at += 2ull * words;
        if (records.back().function == 0) break;
    }
    // This holds only if the end record finishes exactly at the last byte: a walk broken off
    // early, a missing end or trailing bytes leave the two apart.
    EXPECT_EQ(at, file.size());
    return records;
}

std::vector<uint8_t> SampleWmf() {
    const std::optional<std::vector<uint8_t>> wmf = ConvertEmfToWmf(SampleFile(3));
    EXPECT_TRUE(wmf.has_value());
    // A failed conversion has already been reported above, so the caller gets an empty file here
    // instead of an access to an empty optional.
    return wmf.value_or(std::vector<uint8_t>{});
}

TEST(WmfConversion, PlaceableHeaderAndMetafileHeaderDescribeTheFile) {
    const std::vector<uint8_t> file = SampleWmf();
    ASSERT_GT(file.size(), kPlaceableSize + 18);
    EXPECT_EQ(U32(file, 0), 0x9AC6CDD7u);
    EXPECT_EQ(U16(file, 4), 0);
    EXPECT_EQ(static_cast<int16_t>(U16(file, 6)), 0);
    EXPECT_EQ(static_cast<int16_t>(U16(file, 8)), 0);
    // The box is left, top, right, bottom at offsets 6 to 12. Right and bottom are the full width
    // and height, not the last pixel.
    EXPECT_EQ(static_cast<int16_t>(U16(file, 10)), kSampleWidth);
    EXPECT_EQ(static_cast<int16_t>(U16(file, 12)), kSampleHeight);
    EXPECT_EQ(U16(file, 14), 96);
    uint16_t checksum = 0;
    // The checksum is the exclusive or of the ten words before it, bytes 0 to 19, and is stored as
    // the eleventh word at offset 20.
    for (size_t i = 0; i < 20; i += 2) checksum ^= U16(file, i);
    EXPECT_EQ(U16(file, 20), checksum);
    const size_t h = kPlaceableSize;
    EXPECT_EQ(U16(file, h), 1);      // memory metafile
    EXPECT_EQ(U16(file, h + 2), 9);  // header words
    EXPECT_EQ(U16(file, h + 4), 0x0300);
    // The size is counted in 16-bit words from the standard header on, so it is doubled and
    // compared with the file less its placeable header.
    EXPECT_EQ(2ull * U32(file, h + 6), file.size() - kPlaceableSize);
    const std::vector<WmfRec> records = WalkWmf(file);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().function, 0x0000);
    // The header also names the size in words of the largest record, which a player may use for
    // its buffer. It is worked out again here from the records themselves.
    uint32_t largest = 0;
    for (const WmfRec& r : records) largest = std::max(largest, r.words);
    EXPECT_EQ(U32(file, h + 12), largest);
}

// Creating records carry no slot number: a player puts each new object into the lowest free slot,
// and later records refer to it by that number. The test replays this rule. With slots 0, 1 and 2
// taken and 1 deleted, the next object goes into 1, not 3.
TEST(WmfConversion, ObjectsUseTheLowestFreeSlotAndStayInTheTable) {
    const std::vector<uint8_t> file = SampleWmf();
    const uint16_t tableSize = U16(file, kPlaceableSize + 10);
    std::set<int> live;
    for (const WmfRec& r : WalkWmf(file)) {
        if (r.function == 0x02FA || r.function == 0x02FB || r.function == 0x02FC) {
            int slot = 0;
            while (live.count(slot)) ++slot;
            // The table size in the header is the number of slots, so the highest usable one is a
            // number lower.
            EXPECT_LT(slot, tableSize);
            live.insert(slot);
        } else if (r.function == 0x012D) {
            EXPECT_TRUE(live.count(r.Param(file, 0))) << "selects empty slot " << r.Param(file, 0);
        } else if (r.function == 0x01F0) {
            // erase returns 1 only for a slot that is in use, so deleting an object twice or
            // deleting a slot never filled fails here.
            EXPECT_EQ(live.erase(r.Param(file, 0)), 1u);
        }
    }
}

TEST(WmfConversion, PictureSizeWindowAndAFullSizeInvisibleBackgroundComeFirst) {
    const std::vector<uint8_t> file = SampleWmf();
    const std::vector<WmfRec> r = WalkWmf(file);
    // Stops the test before the fixed indexes below could reach past a short list of records.
    ASSERT_GT(r.size(), 12u);
    EXPECT_EQ(r[0].function, 0x0103);
    EXPECT_EQ(r[0].Param(file, 0), 8);  // MM_ANISOTROPIC
    EXPECT_EQ(r[2].function, 0x020C);
    // Parameters are stored in the reverse order of the call, so the height comes before the
    // width.
    EXPECT_EQ(r[2].Param(file, 0), kSampleHeight);
    EXPECT_EQ(r[2].Param(file, 1), kSampleWidth);
    // Save, null pen, null brush, the rectangle over the whole picture, restore.
    EXPECT_EQ(r[3].function, 0x001E);
    EXPECT_EQ(r[4].function, 0x02FA);
    EXPECT_EQ(r[4].Param(file, 0), static_cast<int16_t>(PS_NULL));
    EXPECT_EQ(r[6].function, 0x02FC);
    EXPECT_EQ(r[6].Param(file, 0), static_cast<int16_t>(BS_NULL));
    // The rectangle also has its parameters reversed: bottom, right, top, left. With no pen and no
    // brush it paints nothing, yet it spans the whole picture.
    EXPECT_EQ(r[8].function, 0x041B);
    EXPECT_EQ(
        std::vector<int16_t>({r[8].Param(file, 0), r[8].Param(file, 1), r[8].Param(file, 2), r[8].Param(file, 3)}),
        std::vector<int16_t>({kSampleHeight, kSampleWidth, 0, 0}));
    EXPECT_EQ(r[9].function, 0x0127);
}

// Looks for one known text among the text records and checks its size and advances. The four words
// before the string are y, x, length and options, so the string starts 8 bytes into the
// parameters. No clipping rectangle may stand between them, as the size check would then be 8
// bytes off.
TEST(WmfConversion, TextIsWindows1252WithItsAdvances) {
    const std::vector<uint8_t> file = SampleWmf();
    for (const WmfRec& r : WalkWmf(file)) {
        if (r.function != 0x0A32) continue;
        const auto length = static_cast<size_t>(r.Param(file, 2));
        const std::string text(file.begin() + static_cast<ptrdiff_t>(r.at + 8),
                               file.begin() + static_cast<ptrdiff_t>(r.at + 8 + length));
        // The literal is split because a hex escape takes in as many hex digits as follow: without
        // the break, the e after \xDF would become part of the number.
        if (text !=
            "Gr\xFC\xDF"
            "e \x80 10")
            continue;
        // An odd string is followed by one byte of padding, since the advances start on a word. A
        // length of 7 takes 8 bytes, and the 10 bytes of this text stay 10.
        const size_t dx = r.at + 8 + ((length + 1) & ~size_t{1});
        // For these 10 characters that is 6 + 8 + 10 + 20 = 44 bytes, or 22 words: record header,
        // fixed parameters, string and one advance per byte.
        ASSERT_EQ(2 * r.words, 6 + 8 + ((length + 1) & ~size_t{1}) + 2 * length);
        for (size_t i = 0; i < length; ++i) EXPECT_GT(static_cast<int16_t>(U16(file, dx + 2 * i)), 0);
        return;
    }
    // Reached only if no record held the text, as the loop returns on a match. Without it a
    // conversion that loses the text would pass.
    ADD_FAILURE() << "converted text not found";
}

TEST(WmfConversion, Windows1252TakesWhatTheCodePageHas) {
    // units holds, for each byte written, how many UTF-16 units it stands for, so its sum is the
    // length of the text.
    struct Case {
        std::u16string text;
        std::string bytes;
        std::vector<uint8_t> units;
    };
    // What the code page lacks becomes one question mark, including U+0081, which is a gap in
    // Windows-1252. A surrogate pair yields a single mark that counts two units, so a, the emoji
    // and b give 1, 2, 1. A lone surrogate counts one.
    const Case cases[] = {{u"abc", "abc", {1, 1, 1}},
                          {u"\u00FC\u00A0\u00FF", "\xFC\xA0\xFF", {1, 1, 1}},
                          {u"\u20AC\u2013\u0178", "\x80\x96\x9F", {1, 1, 1}},
                          {u"\u0100\u0081", "??", {1, 1}},
                          {u"a\U0001F600b", "a?b", {1, 2, 1}},
                          {u"\xD800x", "?x", {1, 1}}};
    for (const Case& c : cases) {
        std::vector<uint8_t> units;
        EXPECT_EQ(ToWindows1252(c.text, &units), c.bytes);
        EXPECT_EQ(units, c.units);
    }
}

// A picture whose size does not fit into 16-bit coordinates fails; one that just fits converts.
TEST(WmfConversion, PictureBeyondSixteenBitsFails) {
    struct Case {
        int width, height;
        bool converts;
    };
    // One side beyond 32767 is enough to fail, whichever it is. As a signed word 32768 would read
    // back as -32768.
    const Case cases[] = {
        {32767, 4, true}, {4, 32767, true}, {32768, 4, false}, {4, 40000, false}, {100000, 100000, false}};
    for (const Case& c : cases) {
        auto target = MetafileTarget::Create(c.width, c.height, 3);
        ASSERT_NE(target, nullptr);
        const std::optional<std::vector<uint8_t>> wmf = ConvertEmfToWmf(target->Bytes());
        EXPECT_EQ(wmf.has_value(), c.converts) << c.width << "x" << c.height;
        if (wmf) {
            EXPECT_EQ(static_cast<int16_t>(U16(*wmf, 10)), c.width);
        }
    }
}

// Cutting a far coordinate down to 16 bits would turn 100010 into -31062, and limiting x and y
// separately would change the slope. The geometry must instead be cut where its own lines leave
// the picture.
TEST(WmfConversion, FarGeometryIsClippedAlongItsOwnLines) {
    auto target = MetafileTarget::Create(200, 100, 3);
    {
        Graphics g(*target);
        DeviceContext* dc = g.GetDC();
        const Point line[] = {{10, 10}, {100010, 50010}};
        dc->Polyline(line);
        const Point area[] = {{10, 10}, {-70000, 60}, {190, 90}};
        dc->Polygon(area);
        // The whole text starts beyond the right edge and its x has no 16-bit form, so no text
        // record is expected at all.
        dc->TextOutW(90000, 10, u"off the picture");
        g.ReleaseDC(dc);
    }
    const std::optional<std::vector<uint8_t>> wmf = ConvertEmfToWmf(target->Bytes());
    ASSERT_TRUE(wmf);
    int polylines = 0, polygons = 0, texts = 0;
    for (const WmfRec& r : WalkWmf(*wmf)) {
        if (r.function == 0x0A32) ++texts;
        if (r.function != 0x0325 && r.function != 0x0324) continue;
        const int n = r.Param(*wmf, 0);
        std::vector<Point> points;
        // Points in polylines and polygons follow their count as x, y pairs, unlike the single
        // coordinates of other records, where y comes first.
        for (int i = 0; i < n; ++i) points.push_back(Point{r.Param(*wmf, 1 + 2 * i), r.Param(*wmf, 2 + 2 * i)});
        if (r.function == 0x0325) {
            ++polylines;
            ASSERT_EQ(points.size(), 2u);
            EXPECT_EQ(points[0], (Point{10, 10}));
            // The end lies where the line leaves the picture with a pixel to spare, on
            // y - 10 = (x - 10) / 2: players that fit their view to the drawing keep the picture.
            EXPECT_EQ(points[1], (Point{190, 100}));
        } else {
            ++polygons;
            // Only the left side is checked, because (-70000, 60) is the one corner outside. The
            // corner (190, 90) lies inside and has to survive unchanged.
            for (const Point& p : points) EXPECT_GE(p.x, -1);
            EXPECT_NE(std::find(points.begin(), points.end(), Point{190, 90}), points.end());
        }
    }
    EXPECT_EQ(polylines, 1);
    EXPECT_EQ(polygons, 1);
    EXPECT_EQ(texts, 0);
}

// The clip of the recording comes before any drawing but the invisible rectangle that keeps the
// picture's size, with the picture's box in the Windows metafile order: bottom, right, top, left.
TEST(WmfConversion, TheClipToThePictureComesBeforeTheDrawing) {
    const std::vector<uint8_t> wmf = SampleWmf();
    int clips = 0, drawingsBefore = 0;
    for (const WmfRec& r : WalkWmf(wmf)) {
        if (r.function == 0x0416) {
            ++clips;
            // Three words of record header and four of box make seven.
            EXPECT_EQ(r.words, 7u);
            EXPECT_EQ(r.Param(wmf, 0), kSampleHeight);
            EXPECT_EQ(r.Param(wmf, 1), kSampleWidth);
            EXPECT_EQ(r.Param(wmf, 2), 0);
            EXPECT_EQ(r.Param(wmf, 3), 0);
        }
        // These functions put something on the picture: line to, polygon, polyline, ellipse,
        // rectangle and text. A move is left out, since it only sets the position.
        const bool draws = r.function == 0x0213 || r.function == 0x0324 || r.function == 0x0325 ||
                           r.function == 0x0418 || r.function == 0x041B || r.function == 0x0A32;
        if (draws && clips == 0) ++drawingsBefore;
    }
    EXPECT_EQ(clips, 1);
    EXPECT_EQ(drawingsBefore, 1) << "only the background rectangle";
}

// Players that fit their view to the drawing and ignore the clip (libwmf) would shrink the picture
// to take in what lies beyond it: lines and polygons end where a pen's reach leaves the picture.
TEST(WmfConversion, GeometryEndsWhereThePensReachLeavesThePicture) {
    constexpr int kWidth = 200, kHeight = 100;
    struct Case {
        const char* name;
        int penWidth;
        // A plain function pointer is enough because the drawing lambdas capture nothing.
        void (*draw)(DeviceContext&);
        // The allowance is larger for a wide pen. With a reach of 6, x may run from -6 to 205 and
        // y from -6 to 105 in this picture of 200 by 100.
        int reach;  // how far beyond the picture's pixels a written point may lie
    };
    const Case cases[] = {
        {"line to through the top", 1,
         [](DeviceContext& dc) {
             dc.MoveToEx(50, 50);
             // This line crosses the top edge at about x = 51, and the next one comes back in at
             // about x = 189. The position between the two lies far outside and must not be
             // written as it is.
             dc.LineTo(150, -5000);
             dc.LineTo(190, 90);  // starts outside: the line is taken up again at the edge
         },
         1},
        {"polyline through the left", 1,
         [](DeviceContext& dc) {
             // The middle segment lies entirely outside. The first and the last each cross the
             // left edge, one going out and one coming back.
             const Point line[] = {{100, 50}, {-3000, 60}, {-3000, 80}, {100, 90}};
             dc.Polyline(line);
         },
         1},
        {"wide polyline through the bottom right", 9,
         [](DeviceContext& dc) {
             // The slope is 650 / 800, so the line passes the bottom row at about x = 160, long
             // before it would meet the right edge.
             const Point line[] = {{100, 50}, {900, 700}};
             dc.Polyline(line);
         },
         6},
        {"polygon over the whole picture", 1,
         [](DeviceContext& dc) {
             // No corner of this triangle lies in the picture although it covers all of it.
             // Judging the polygon by its corners alone would lose it.
             const Point area[] = {{-500, -500}, {700, -500}, {100, 600}};
             dc.Polygon(area);
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = MetafileTarget::Create(kWidth, kHeight, 3);
        {
            Graphics g(*target);
            DeviceContext* dc = g.GetDC();
            GdiObject pen = dc->CreatePen(PS_SOLID, c.penWidth, RGB(0, 0, 255));
            SelectGuard selected(*dc, pen);
            c.draw(*dc);
            g.ReleaseDC(dc);
        }
        const std::optional<std::vector<uint8_t>> wmf = ConvertEmfToWmf(target->Bytes());
        ASSERT_TRUE(wmf);
        int drawings = 0;
        auto expectWithinReach = [&](int x, int y) {
            EXPECT_GE(x, -c.reach);
            EXPECT_GE(y, -c.reach);
            EXPECT_LE(x, kWidth - 1 + c.reach);
            EXPECT_LE(y, kHeight - 1 + c.reach);
        };
        bool background = true;
        for (const WmfRec& r : WalkWmf(*wmf)) {
            if (r.function == 0x041B && background) {  // the invisible rectangle of the whole picture
                background = false;
                continue;
            }
            if (r.function == 0x0213 || r.function == 0x0214) {
                drawings += r.function == 0x0213;
                // Move and line to store y first, so x is parameter 1.
                expectWithinReach(r.Param(*wmf, 1), r.Param(*wmf, 0));
            }
            if (r.function == 0x0324 || r.function == 0x0325) {
                ++drawings;
                for (int i = 0; i < r.Param(*wmf, 0); ++i) expectWithinReach(r.Param(*wmf, 1 + 2 * i), r.Param(*wmf, 2 + 2 * i));
            }
        }
        // Without this a conversion that dropped the geometry altogether would satisfy the limits
        // above.
        EXPECT_GT(drawings, 0);
    }
}

// A pen with a pattern of its own has no Windows metafile form: its lines arrive cut into dashes.
TEST(WmfConversion, PatternPensAreDrawnAsTheirDashes) {
    struct Case {
        const char* name;
        void (*draw)(DeviceContext&);
        std::vector<std::pair<int, int>> dashes;  // x from, x to, along y = 10
    };
    const Case cases[] = {
        {"polyline",
         [](DeviceContext& dc) {
             // The pattern repeats every 6 + 12 = 18 units, so dashes begin at 0, 18, 36, 54, 72
             // and 90. The corner at 50 falls into the gap from 42 to 54, which shows that the
             // pattern runs on across corners instead of starting again.
             const Point line[] = {{0, 10}, {50, 10}, {100, 10}};
             dc.Polyline(line);
         },
         {{0, 6}, {18, 24}, {36, 42}, {54, 60}, {72, 78}, {90, 96}}},
        {"line to",
         [](DeviceContext& dc) {
             dc.MoveToEx(0, 10);
             // The third dash would run from 36 to 42 but ends with the line at 40.
             dc.LineTo(40, 10);
         },
         {{0, 6}, {18, 24}, {36, 40}}},
    };
    for (const Case& c : cases) {
        auto target = MetafileTarget::Create(120, 20, 3);
        {
            Graphics g(*target);
            DeviceContext* dc = g.GetDC();
            const uint32_t pattern[] = {6, 12};
            GdiObject pen =
                dc->ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_SQUARE, 3, LogBrush{BS_SOLID, 0}, pattern);
            SelectGuard selected(*dc, pen);
            c.draw(*dc);
            g.ReleaseDC(dc);
        }
        const std::optional<std::vector<uint8_t>> wmf = ConvertEmfToWmf(target->Bytes());
        ASSERT_TRUE(wmf) << c.name;
        std::vector<std::pair<int, int>> dashes;
        for (const WmfRec& r : WalkWmf(*wmf)) {
            // A line to would join its two ends without gaps, so even the case drawn with LineTo
            // has to arrive as polylines.
            EXPECT_NE(r.function, 0x0213) << c.name << ": a solid line to";
            if (r.function == 0x02FA) {
                // The low four bits of the pen style hold the line style. The mask removes the pen
                // type and cap bits before the comparison.
                EXPECT_NE(r.Param(*wmf, 0) & 0xF, static_cast<int>(PS_USERSTYLE)) << c.name;
            }
            if (r.function != 0x0325) continue;
            const int n = r.Param(*wmf, 0);
            ASSERT_GE(n, 2);
            EXPECT_EQ(r.Param(*wmf, 2), 10);
            // The x of point i is parameter 1 + 2i, so that of the last point, n - 1, is parameter
            // 2n - 1. This stays right for a dash with more than two points.
            dashes.emplace_back(r.Param(*wmf, 1), r.Param(*wmf, 2 * n - 1));
        }
        EXPECT_EQ(dashes, c.dashes) << c.name;
    }
}

TEST(WmfConversion, MalformedEnhancedMetafilesAreRefused) {
    const std::vector<uint8_t> good = SampleFile(3);
    // The undamaged file must convert first, otherwise the refusals below would say nothing about
    // the damage.
    ASSERT_TRUE(ConvertEmfToWmf(good));
    // Each call damages a fresh copy, so a case carries its own fault and none from the cases
    // before it.
    auto with = [&](auto change) {
        std::vector<uint8_t> bad = good;
        change(bad);
        return bad;
    };
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    const size_t first = kEmfHeaderSize;  // the first record after the header
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"empty", {}},
        {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 60)},
        {"no end of file", std::vector<uint8_t>(good.begin(), good.end() - 20)},
        {"record cut", std::vector<uint8_t>(good.begin(), good.end() - 30)},
        {"signature", with([&](auto& b) { put32(b, 40, 0x12345678); })},
        {"header size beyond file", with([&](auto& b) { put32(b, 4, static_cast<uint32_t>(b.size() + 4)); })},
        {"record size 0", with([&](auto& b) { put32(b, first + 4, 0); })},
        {"record size odd", with([&](auto& b) { put32(b, first + 4, 13); })},
        {"record size beyond file", with([&](auto& b) { put32(b, first + 4, 0x7FFFFFF0); })},
        {"inverted bounds", with([&](auto& b) { put32(b, 16, static_cast<uint32_t>(-5)); })},
    };
    for (const auto& [name, bytes] : cases) EXPECT_FALSE(ConvertEmfToWmf(bytes)) << name;
    // A point count beyond its record.
    std::vector<uint8_t> bad = good;
    // The count follows 8 bytes of type and size and 16 of bounds. At 8 bytes a point, 0x40000000
    // points come to 2^33 bytes, which is 0 in 32 bits and would seem to fit. The sample must hold
    // a polyline, or the file would stay good and convert.
    for (const EmfRec& r : Walk(good))
        if (r.type == EMR_POLYLINE) put32(bad, r.at + 24, 0x40000000);
    EXPECT_FALSE(ConvertEmfToWmf(bad));
}

TEST(WmfConversion, FileFormReplacesTheEmfOrFailsWithoutWriting) {
    TempDir dir;
    // The name has a space and UTF-8 letters beyond ASCII, so paths of that kind are covered too.
    const std::string emf = dir / "chart \xC3\xA9t\xC3\xA9", other = dir / "copy.wmf";
    ASSERT_TRUE(WriteFile(emf, SampleFile(3)));
    EXPECT_FALSE(ConvertEmfFileToWmf(dir / "missing.emf", other));
    EXPECT_FALSE(std::filesystem::exists(other));
    // The output folder does not exist. The failure must leave the source as it was, which the
    // next line checks.
    EXPECT_FALSE(ConvertEmfFileToWmf(emf, dir / "missing folder/chart.wmf"));
    EXPECT_EQ(ReadFile(emf), SampleFile(3));
    // Source and target are the same path, so the metafile has to be read before its replacement
    // is written.
    ASSERT_TRUE(ConvertEmfFileToWmf(emf, emf));
    EXPECT_EQ(ReadFile(emf), SampleWmf());
    // What is no longer an enhanced metafile converts no further, and stays.
    EXPECT_FALSE(ConvertEmfFileToWmf(emf, emf));
    EXPECT_EQ(ReadFile(emf), SampleWmf());
}

TEST(WmfConversion, Wmf2svgAcceptsTheFileAtThePictureSize) {
    // A missing tool fails the test instead of skipping it.
    ASSERT_TRUE(std::filesystem::exists(TULVAR_WMF2SVG)) << "wmf2svg is needed";
    TempDir dir;
    // A small drawing in a large picture: the background record keeps the picture's size.
    auto sparse = MetafileTarget::Create(640, 480, 3);
    {
        Graphics g(*sparse);
        DeviceContext* dc = g.GetDC();
        dc->MoveToEx(300, 200);
        // The line covers only 20 by 10 of the 640 by 480 pixels. A reader that fits its view to
        // the drawing would report a much smaller size without the background rectangle.
        dc->LineTo(320, 210);
        g.ReleaseDC(dc);
    }
    const struct {
        const char* name;
        std::vector<uint8_t> emf;
        const char* size;
    } cases[] = {{"sample", SampleFile(3), "width=\"320\" height=\"200\""},
                 {"sparse", sparse->Bytes(), "width=\"640\" height=\"480\""}};
    for (const auto& c : cases) {
        const std::optional<std::vector<uint8_t>> wmf = ConvertEmfToWmf(c.emf);
        ASSERT_TRUE(wmf) << c.name;
        const std::string in = dir / (std::string(c.name) + ".wmf"), out = dir / (std::string(c.name) + ".svg");
        ASSERT_TRUE(WriteFile(in, *wmf));
        ASSERT_EQ(RunTool(std::string(TULVAR_WMF2SVG) + " -o '" + out + "' '" + in + "'"), 0) << c.name;
        EXPECT_NE(ReadText(out).find(c.size), std::string::npos) << c.name;
    }
}

}  // namespace
}  // namespace platform::metafile::testing
