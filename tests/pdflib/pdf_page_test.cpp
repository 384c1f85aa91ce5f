// Our own writer of the PDF page: drawings and texts written by it and through Cairo's PDF
// surface render the same, what it cannot write goes through Cairo whole, and its files are sound
// and reproducible.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "pdflib/emf_image.h"
#include "pdflib/pdf_document.h"
#include "pdflib/pdf_numbers.h"
#include "pdflib/pdf_page.h"
#include "platform/device_context.h"
#include "platform/graphics.h"
#include "platform/metafile/metafile_target.h"
#include "tests/pdflib/pdf_test_support.h"

namespace {

using namespace pdf_test;

// Records a drawing as EMF bytes, saves it to PDF with the own writer on or off, and compares the
// two files by extracted text and rendered pixels. Drawing supplies the bytes, Save turns them
// into a PDF in the fixture's folder, and WrittenByCairo tells from the producer entry which way
// was taken. The fixture pins SOURCE_DATE_EPOCH around its tests, so saves can also be compared
// byte for byte. The dash and number tests write no file: they call the helpers directly with
// tables and generated values.
constexpr int kWidth = 240;
constexpr int kHeight = 160;

// Lines of every pen kind the chart draws with, fills with and without alpha, a clip, curves and
// a turned world; `text`, when given, is drawn too.
std::vector<uint8_t> Drawing(std::u16string_view text = {}) {
    auto target = platform::MetafileTarget::Create(kWidth, kHeight, 5);
    {
        platform::Graphics g(*target);
        g.FillRectangle(0xFFFFFFFF, platform::RectF{0, 0, kWidth, kHeight});
        g.FillRectangle(0x8000A0FF, platform::RectF{20, 20, 80, 50});
        g.SetSmoothingMode(4);
        const platform::DashStyle styles[] = {platform::DashStyle::Solid, platform::DashStyle::Dash,
                                               platform::DashStyle::Dot, platform::DashStyle::DashDotDot};
        // The four zigzags start at y 90, 104, 118 and 132; the lowest reaches 140, still inside
        // the 160 pixels.
        float y = 90;
        for (const auto style : styles) {
            platform::PenF pen;
            pen.color = 0xFF203040;
            pen.width = 2;
            pen.dashStyle = style;
            pen.endCap = platform::LineCap::Round;
            const platform::PointF zigzag[] = {{10, y}, {60, y + 8}, {110, y}, {160, y + 8}};
            g.DrawLines(pen, zigzag);
            y += 14;
        }
        platform::PenF curvePen;
        curvePen.color = 0xFFC00000;
        curvePen.width = 3;
        curvePen.dashStyle = platform::DashStyle::Custom;
        // Three entries make an odd pattern, in which the last dash has no gap of its own.
        curvePen.dashPattern = {2, 1, 0.5f};
        const platform::PointF curve[] = {{130, 20}, {170, 60}, {200, 30}, {230, 80}};
        g.DrawCurve(curvePen, curve);
        // Set before the rotation, so the clip box stays upright. The turned rectangle below spans
        // about y 89 to 144, and the clip cuts it at 90 and 140.
        g.SetClip(platform::RectF{120, 90, 100, 50});
        g.RotateTransform(20);
        g.FillRectangle(0xFF00A000, platform::RectF{150, 40, 80, 30});
        g.ResetTransform();
        g.ResetClip();
        if (!text.empty()) {
            platform::LogFont font;
            // A negative height asks for the character height, not the cell height, as in GDI.
            font.lfHeight = -14;
            font.SetFaceName("Arial");
            g.DrawString(text, font, platform::RectF{10, 4, 0, 0}, nullptr, 0xFF000000);
        }
        platform::DeviceContext* dc = g.GetDC();
        {
            const platform::GdiObject dotted = dc->CreatePen(platform::PS_DOT, 1, platform::RGB(0, 0, 200));
            platform::SelectGuard pen(*dc, dotted);
            // With an opaque background the gaps of the dotted pen are painted yellow; a
            // transparent one would leave what is beneath.
            dc->SetBkMode(platform::OPAQUE);
            dc->SetBkColor(platform::RGB(255, 255, 0));
            dc->MoveToEx(5, 150);
            dc->LineTo(235, 150);
            dc->Ellipse(180, 100, 230, 140);
            dc->Rectangle(8, 8, 40, 30);
        }
        {
            const uint32_t dashes[] = {6, 2, 1, 2};
            platform::LogBrush brush{platform::BS_SOLID, platform::RGB(90, 0, 90)};
            const platform::GdiObject wide = dc->ExtCreatePen(
                platform::PS_GEOMETRIC | platform::PS_USERSTYLE | platform::PS_ENDCAP_FLAT, 4, brush, dashes);
            platform::SelectGuard pen(*dc, wide);
            const platform::Point l[] = {{10, 140}, {100, 120}, {100, 60}};
            dc->Polyline(l);
        }
        g.ReleaseDC(dc);
    }
    return target->Bytes();
}

class PdfPageTest : public testing::Test {
protected:
    // 1700000000 is 2023-11-14 22:13:20 UTC, the date the pdfinfo checks expect. Without a fixed
    // time, two saves could differ in their dates alone.
    void SetUp() override { setenv("SOURCE_DATE_EPOCH", "1700000000", 1); }
    void TearDown() override { unsetenv("SOURCE_DATE_EPOCH"); }

    // The drawing saved on a page of its size, by our writer where it can or by Cairo's surface.
    std::vector<uint8_t> Save(const std::vector<uint8_t>& metafile, bool own, const std::string& name) {
        const std::string emf = folder.File(name + ".emf");
        WriteBytes(emf, metafile);
        auto image = pdflib::ImportEmf(emf);
        // A function that returns a value cannot use ASSERT, so the failure is recorded here and
        // the next line leaves with an empty result.
        EXPECT_NE(image, nullptr);
        if (!image) return {};
        pdflib::PdfDocument document;
        document.UseOwnWriter(own);
        document.SelectImage(document.AddImage(image));
        document.SetPage(kWidth, kHeight);
        // Page coordinates run upwards, so a top edge at kHeight with the full height covers the
        // page exactly.
        document.DrawImage(0, kHeight, kWidth, kHeight);
        // Key 5 comes out as Creator and key 6 as Author; the name outside ASCII checks the text
        // encoding too.
        document.SetInformation(5, "tulvar tests");
        document.SetInformation(6, "Zoë");
        const std::string pdf = folder.File(name + ".pdf");
        EXPECT_TRUE(document.Save(pdf));
        return ReadBytes(pdf);
    }

    static bool WrittenByCairo(const std::vector<uint8_t>& pdf) {
        // The raw bytes are searched, zeros included, so this relies on the information entries
        // standing uncompressed in the file.
        const std::string text(pdf.begin(), pdf.end());
        return text.find("/Producer (cairo") != std::string::npos;
    }

    TempFolder folder;
};

TEST_F(PdfPageTest, RendersAsCairosPageDoesAndIsSound) {
    const std::vector<uint8_t> drawing = Drawing(u"Flow Q [m\u00B3/h] 12.5");
    const std::vector<uint8_t> cairo = Save(drawing, false, "cairo");
    const std::vector<uint8_t> own = Save(drawing, true, "own");
    // Both producers are checked first: if the own writer had quietly fallen back, Cairo would be
    // compared with itself and everything below would pass.
    ASSERT_TRUE(WrittenByCairo(cairo));
    ASSERT_FALSE(WrittenByCairo(own));
    // 240 by 160 pixels at 96 per inch are 180 by 120 points (240 * 72 / 96 = 180).
    ExpectSoundPdf(folder.File("own.pdf"), "180 x 120");
    EXPECT_EQ(RunTool("pdftotext", {folder.File("own.pdf"), "-"}).out,
              RunTool("pdftotext", {folder.File("cairo.pdf"), "-"}).out);
    const CommandResult info = RunTool("pdfinfo", {folder.File("own.pdf")});
    EXPECT_NE(info.out.find("Page size:       180 x 120 pts"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Creator:         tulvar tests\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Author:          Zoë\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("CreationDate:    Tue Nov 14 22:13:20 2023 UTC"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("ModDate:         Tue Nov 14 22:13:20 2023 UTC"), std::string::npos) << info.out;

    const auto expected = RenderPage(folder.File("cairo.pdf"), folder.File("cairo"));
    const auto rendered = RenderPage(folder.File("own.pdf"), folder.File("own"));
    ASSERT_TRUE(expected && rendered);
    // Equal sizes are asserted before the loop, since it indexes both pixel vectors with one
    // counter.
    ASSERT_EQ(rendered->width, expected->width);
    ASSERT_EQ(rendered->height, expected->height);
    int differing = 0;
    // A comparison adds 0 or 1, so this counts pixels; there is no tolerance, and one differing
    // pixel fails the test.
    for (size_t i = 0; i < expected->pixels.size(); ++i) differing += rendered->pixels[i] != expected->pixels[i];
    EXPECT_EQ(differing, 0);

    // The other file name also shows that the name does not get into the PDF.
    EXPECT_EQ(Save(drawing, true, "again"), own) << "two saves of one drawing differ";
}

// Text that shapes through a full layout (right to left here) is beyond the writer: the whole
// document is then Cairo's, byte for byte.
TEST_F(PdfPageTest, APageWithWhatTheWriterCannotTakeIsWrittenByCairoWhole) {
    const std::vector<uint8_t> drawing = Drawing(u"\u05E9\u05DC\u05D5\u05DD 12");
    const std::vector<uint8_t> own = Save(drawing, true, "own");
    EXPECT_TRUE(WrittenByCairo(own));
    // Equal bytes are possible only because both saves take their dates from the pinned time.
    EXPECT_EQ(own, Save(drawing, false, "cairo"));
}

// DashesForReader rewrites dash and offset in place and returns whether anything is drawn. In {0,
// 2, 3, 1} the zero dash's gap of 2 joins the last gap, giving {3, 3}. The old pattern began with
// that gap of 2, which in the new one starts after 3 on and 1 off, hence offset 4.
TEST(DashesForReaderTest, FoldsZeroLengthDashesOfFlatCapsAsTheSurfaceDoes) {
    struct Case {
        std::vector<double> dash;
        double offset;
        bool flat;
        bool draws;
        std::vector<double> written;
        double writtenOffset;
    };
    const Case cases[] = {
        {{3, 1}, 0.5, true, true, {3, 1}, 0.5},
        {{2}, 0, true, true, {2, 2}, 0},                        // odd: each entry on, then off
        {{3, 1, 0, 2}, 0, true, true, {3, 3}, 0},               // a zero dash joins its gaps
        {{0, 2, 3, 1}, 0, true, true, {3, 3}, 4},               // at the front: the last pair comes first
        {{0, 2}, 0, true, false, {}, 0},                        // nothing but zero dashes draws nothing
        {{0, 2}, 0, false, true, {0, 2}, 0},                    // round caps draw dots of zero dashes
        {{1, 0, 2}, 0, false, true, {1, 0, 2}, 0},              // and keep an odd pattern for the reader
    };
    for (const Case& c : cases) {
        std::vector<double> dash = c.dash;
        double offset = c.offset;
        const bool draws = pdflib::DashesForReader(dash, offset, c.flat);
        EXPECT_EQ(draws, c.draws) << testing::PrintToString(c.dash);
        // With nothing to draw, the pattern and offset left behind are not compared.
        if (!draws) continue;
        EXPECT_EQ(dash, c.written) << testing::PrintToString(c.dash);
        EXPECT_EQ(offset, c.writtenOffset) << testing::PrintToString(c.dash);
    }
}

// Only zeros after the point are dropped, so 600 keeps its own. -0.0001 rounds to zero at three
// decimals and must lose its sign as well.
TEST(PdfNumbersTest, WritesFixedDecimalsWithoutTrailingZerosOrNegativeZero) {
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {{25.125, 3, "25.125"}, {0.36328125, 3, "0.363"}, {600, 3, "600"},  {-0.0001, 3, "0"},
                 {-2.5, 6, "-2.5"},     {0.803921568, 6, "0.803922"}, {1e9, 3, "1000000000"}, {0.0005, 3, "0.001"}};
    for (const auto& c : cases) {
        std::string out;
        pdflib::AppendFixed(out, c.value, c.decimals);
        EXPECT_EQ(out, c.text) << c.value;
    }
}

// Most numbers take a quicker way than the general conversion: it must write the same text,
// also next to the halves where the two could round apart.
TEST(PdfNumbersTest, QuickRoundingWritesWhatTheGeneralConversionWrites) {
    // The reference: to_chars rounds from the exact binary value, then the text is trimmed. 600
    // goes from "600.000" to "600." to "600". The trimming stops at the point, which is there
    // because decimals is 3 or 6.
    const auto general = [](double value, int decimals) {
        char buffer[64];
        char* last = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals).ptr;
        while (decimals > 0 && last[-1] == '0') --last;
        if (last[-1] == '.') --last;
        const std::string text(buffer, last);
        return text == "-0" ? std::string("0") : text;
    };
    std::vector<double> values;
    // A fixed seed gives the same engine sequence on each run, so a failure can be repeated.
    std::mt19937_64 random(7);
    // The ranges go from far below one unit of the third decimal to just past 2^31 (2147483648).
    for (double magnitude : {1e-4, 1e-2, 1.0, 4e2, 1e5, 3e6, 2.2e9}) {
        std::uniform_real_distribution<double> within(-magnitude, magnitude);
        for (int i = 0; i < 2000; ++i) values.push_back(within(random));
    }
    for (int k = -3000; k <= 3000; ++k) {
        // half is the double nearest to a midpoint at three decimals, such as 0.0025 for k = 2,
        // and is tried with both its neighbours. k / 16 is exact in binary: 1 / 16 = 0.0625 lies
        // precisely between 0.062 and 0.063. half / 1000 does the same for six decimals.
        const double half = (k + 0.5) / 1000, tie = k / 16.0;
        for (double v : {half, std::nextafter(half, -1e9), std::nextafter(half, 1e9), tie, half / 1000})
            values.push_back(v);
    }
    for (double v : values)
        for (int decimals : {3, 6}) {
            std::string out;
            pdflib::AppendFixed(out, v, decimals);
            // Printed as hexfloat, the failing value is exact and can be pasted back into a test.
            ASSERT_EQ(out, general(v, decimals)) << std::hexfloat << v << " to " << decimals;
        }
}

}  // namespace
