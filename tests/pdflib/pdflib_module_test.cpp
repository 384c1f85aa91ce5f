// The PDF library module through dlopen, as the plug-in uses it: its entry points, the page it
// writes, and the files it must refuse.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "pdflib/source_date.h"
#include "pdflib/utf16_text.h"
#include "platform/graphics.h"
#include "platform/metafile/metafile_target.h"
#include "platform/metafile_reader/metafile_parser.h"
#include "tests/pdflib/pdf_test_support.h"
#include "tests/support/limited_child.h"

namespace {

using namespace pdf_test;

// Loads the PDF library module once for the suite, looks up its exported functions and drives them
// with an instance id and UTF-16 strings. The handle and the function pointers are shared by the
// tests, while SetUp gives each test its own instance and a folder holding a sample metafile. The
// usual path is import, select, set the page, draw and save; the file is then checked with the PDF
// tools or by its rendered pixels. The last two tests call the text and date helpers directly,
// without the module.
struct Dpl {
    void* module = nullptr;
    int (*CreateLibrary)();
    void (*SetGDIPlusOptions)(int, int, int);
    int (*ImportEMFFromFile)(int, const char16_t*, int, int);
    void (*SelectImage)(int, int);
    int (*ImageWidth)(int);
    int (*ImageHeight)(int);
    void (*SetPageDimensions)(int, double, double);
    void (*DrawImage)(int, double, double, double, double);
    void (*SetInformation)(int, int, const char16_t*);
    int (*SaveToFile)(int, const char16_t*);
    void (*ReleaseLibrary)(int);
};

// F is deduced from the struct member, so the cast follows the signature declared there. dlsym
// knows nothing of types, so those declarations must match the module's by hand. A failed ASSERT
// leaves only this function, and the remaining names are still looked up and reported.
template <typename F>
void Bind(void* module, const char* name, F& f) {
    f = reinterpret_cast<F>(dlsym(module, name));
    ASSERT_NE(f, nullptr) << name;
}

class PdfLibraryTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // RTLD_NOW resolves the module's undefined functions at loading, so a missing one fails
        // here and not in the middle of a test. RTLD_LOCAL keeps its symbols from serving
        // libraries loaded later.
        dpl.module = dlopen(TULVAR_PDFLIB_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(dpl.module, nullptr) << dlerror();
        Bind(dpl.module, "DPLCreateLibrary", dpl.CreateLibrary);
        Bind(dpl.module, "DPLSetGDIPlusOptions", dpl.SetGDIPlusOptions);
        Bind(dpl.module, "DPLImportEMFFromFile", dpl.ImportEMFFromFile);
        Bind(dpl.module, "DPLSelectImage", dpl.SelectImage);
        Bind(dpl.module, "DPLImageWidth", dpl.ImageWidth);
        Bind(dpl.module, "DPLImageHeight", dpl.ImageHeight);
        Bind(dpl.module, "DPLSetPageDimensions", dpl.SetPageDimensions);
        Bind(dpl.module, "DPLDrawImage", dpl.DrawImage);
        Bind(dpl.module, "DPLSetInformation", dpl.SetInformation);
        Bind(dpl.module, "DPLSaveToFile", dpl.SaveToFile);
        Bind(dpl.module, "DPLReleaseLibrary", dpl.ReleaseLibrary);
    }

    void SetUp() override {
        // Without the module the pointers are null, and the first call would crash instead of
        // failing the test.
        ASSERT_NE(dpl.module, nullptr);
        id = dpl.CreateLibrary();
        ASSERT_GT(id, 0);
        sample = folder.File("sample.emf");
        WriteBytes(sample, SampleMetafile());
    }
    void TearDown() override {
        // TearDown runs even when SetUp failed, in which case there may be no instance to release.
        if (id > 0) dpl.ReleaseLibrary(id);
    }

    // 200 × 100 pixels: red all over, with a word in black.
    static std::vector<uint8_t> SampleMetafile() {
        auto target = platform::MetafileTarget::Create(kWidth, kHeight, 5);
        {
            platform::Graphics g(*target);
            // The fill reaches all four edges, so the placement test can find the picture's
            // outline by looking for pixels that are not white.
            g.FillRectangle(0xFFFF0000, platform::RectF{0, 0, kWidth, kHeight});
            platform::LogFont font;
            font.lfHeight = -20;
            font.SetFaceName("Arial");
            g.DrawString(u"Probe", font, platform::RectF{10, 10, 0, 0}, nullptr, 0xFF000000);
        }
        return target->Bytes();
    }

    // Widens char by char, which is right for ASCII only; other characters are written as u""
    // literals in the tests.
    static std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

    // Imports the sample, places it as asked and saves; the save's result.
    int SaveSample(const std::string& pdf, double left, double top, double width, double height) {
        // Imports anew on each call, so a test that saves twice has two images in its instance.
        const int image = dpl.ImportEMFFromFile(id, U16(sample).c_str(), 0, 0);
        EXPECT_GT(image, 0);
        dpl.SelectImage(id, image);
        // The page is given in the picture's pixels; the saved page is three quarters of that in
        // points.
        dpl.SetPageDimensions(id, dpl.ImageWidth(id), dpl.ImageHeight(id));
        dpl.DrawImage(id, left, top, width, height);
        return dpl.SaveToFile(id, U16(pdf).c_str());
    }

    static constexpr int kWidth = 200;
    static constexpr int kHeight = 100;
    // Static, because SetUpTestSuite runs before any fixture object exists.
    static inline Dpl dpl;
    int id = 0;
    TempFolder folder;
    std::string sample;
};

TEST_F(PdfLibraryTest, WritesOnePageOfThePicturesSizeWithItsTextAndInformation) {
    const int image = dpl.ImportEMFFromFile(id, U16(sample).c_str(), 0, 0);
    ASSERT_GT(image, 0);
    dpl.SelectImage(id, image);
    EXPECT_EQ(dpl.ImageWidth(id), kWidth);
    EXPECT_EQ(dpl.ImageHeight(id), kHeight);
    dpl.SetPageDimensions(id, kWidth, kHeight);
    // The top edge is the page height because y grows upwards; the picture then covers the whole
    // page.
    dpl.DrawImage(id, 0, kHeight, kWidth, kHeight);
    dpl.SetInformation(id, 5, u"brisnel");
    dpl.SetInformation(id, 6, u"\u00e9crit");
    const std::string pdf = folder.File("sample.pdf");
    ASSERT_EQ(dpl.SaveToFile(id, U16(pdf).c_str()), 1);

    // 200 by 100 pixels at 96 per inch are 150 by 75 points.
    ExpectSoundPdf(pdf, "150 x 75");
    const CommandResult info = RunTool("pdfinfo", {pdf});
    EXPECT_NE(info.out.find("Creator:         brisnel\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Author:          \u00e9crit\n"), std::string::npos) << info.out;
    EXPECT_NE(RunTool("pdftotext", {pdf, "-"}).out.find("Probe"), std::string::npos);
}

// The page space is y-up: the top edge of a placement is its larger y.
TEST_F(PdfLibraryTest, PlacesThePictureInAYUpPageSpace) {
    struct Case {
        const char* name;
        double left, top, width, height;
        int inkLeft, inkTop, inkRight, inkBottom;  // pixels at 96 per inch, right and bottom exclusive
    };
    // The last case puts the top edge at y 50 with height 50, so it covers y 50 down to 0. In rows
    // counted from the top that is 50 to 100, the lower half.
    const Case cases[] = {
        {"fills the page", 0, kHeight, kWidth, kHeight, 0, 0, kWidth, kHeight},
        {"top left quarter", 0, kHeight, kWidth / 2, kHeight / 2, 0, 0, kWidth / 2, kHeight / 2},
        {"bottom right quarter", kWidth / 2, kHeight / 2, kWidth / 2, kHeight / 2, kWidth / 2, kHeight / 2, kWidth, kHeight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pdf = folder.File("placed.pdf");
        ASSERT_EQ(SaveSample(pdf, c.left, c.top, c.width, c.height), 1);
        // RenderPage works at 96 per inch, so a rendered pixel is one page unit and the boxes
        // compare without scaling.
        const auto page = RenderPage(pdf, folder.File("placed"));
        ASSERT_TRUE(page);
        ASSERT_EQ(page->width, kWidth);
        ASSERT_EQ(page->height, kHeight);
        // Starts as an inside-out box. A page without ink keeps left at 200 and right at 0, which
        // no case accepts.
        int left = page->width, top = page->height, right = 0, bottom = 0;
        for (int y = 0; y < page->height; ++y)
            for (int x = 0; x < page->width; ++x)
                if (page->At(x, y) != 0xFFFFFF) {
                    left = std::min(left, x), top = std::min(top, y);
                    right = std::max(right, x + 1), bottom = std::max(bottom, y + 1);
                }
        // One pixel of tolerance, since a softened edge can colour the neighbouring pixel.
        EXPECT_NEAR(left, c.inkLeft, 1);
        EXPECT_NEAR(top, c.inkTop, 1);
        EXPECT_NEAR(right, c.inkRight, 1);
        EXPECT_NEAR(bottom, c.inkBottom, 1);
    }
}

TEST_F(PdfLibraryTest, SourceDateEpochMakesTheFileReproducible) {
    ASSERT_EQ(setenv("SOURCE_DATE_EPOCH", "1700000000", 1), 0);
    const std::string first = folder.File("first.pdf"), second = folder.File("second.pdf");
    // Both saves use one instance, so equal files also show that the first document leaves no
    // trace in the second.
    const int savedFirst = SaveSample(first, 0, kHeight, kWidth, kHeight);
    const int savedSecond = SaveSample(second, 0, kHeight, kWidth, kHeight);
    // Removed before the assertions: a failing ASSERT leaves the test at once and would let the
    // variable reach later tests.
    unsetenv("SOURCE_DATE_EPOCH");
    ASSERT_EQ(savedFirst, 1);
    ASSERT_EQ(savedSecond, 1);
    EXPECT_EQ(ReadBytes(first), ReadBytes(second));
    const CommandResult info = RunTool("pdfinfo", {"-isodates", first});
    EXPECT_NE(info.out.find("CreationDate:    2023-11-14T22:13:20Z\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("ModDate:         2023-11-14T22:13:20Z\n"), std::string::npos) << info.out;
}

TEST_F(PdfLibraryTest, FailedSavesLeaveNoFile) {
    const std::string missingFolder = folder.File("missing/out.pdf");
    struct Case {
        const char* name;
        std::u16string path;
        bool withPage;
    };
    // The case without a page comes first, while nothing has set page dimensions on this instance.
    const Case cases[] = {
        {"no page dimensions", U16(folder.File("nopage.pdf")), false},
        {"folder that does not exist", U16(missingFolder), true},
        {"empty path", u"", true},
        {"unpaired surrogate in the path", U16(folder.File("bad")) + u"\xD800.pdf", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int image = dpl.ImportEMFFromFile(id, U16(sample).c_str(), 0, 0);
        ASSERT_GT(image, 0);
        dpl.SelectImage(id, image);
        if (c.withPage) dpl.SetPageDimensions(id, kWidth, kHeight);
        dpl.DrawImage(id, 0, kHeight, kWidth, kHeight);
        EXPECT_EQ(dpl.SaveToFile(id, c.path.c_str()), 0);
        // The whole folder is compared, so a temporary file left by a failed save would show as
        // well.
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"sample.emf"});
    }
}

// The save writes the whole file or leaves the path as it was: a file there survives a save
// that fails on a full disk, and a link there (even to the full device) is replaced, not written
// through and then deleted.
TEST_F(PdfLibraryTest, ASaveReplacesThePathWholeOrLeavesItAlone) {
    const std::string kept = folder.File("kept.pdf");
    const std::vector<uint8_t> old{'o', 'l', 'd'};
    WriteBytes(kept, old);
    // The limit of 1000 bytes is far too small for the PDF, so writing fails partway. The lambda's
    // result comes back as the exit code, which makes 0 the save's own answer for failure and not
    // a sign of success.
    const auto failed = test_support::RunWithFileSizeLimit(1000, test_support::AtTheLimit::kWriteFails, [&] {
        return SaveSample(kept, 0, kHeight, kWidth, kHeight);
    });
    // Shows that the child ended by itself and was not killed by a signal at the limit.
    EXPECT_TRUE(failed.exited);
    EXPECT_EQ(failed.exitCode, 0) << "the save reports its failure";
    EXPECT_EQ(ReadBytes(kept), old);

    const std::string linked = folder.File("linked.pdf");
    // Writing to /dev/full fails with a full disk error, so the save can return 1 only if it puts
    // a new file in place of the link.
    fs::create_symlink("/dev/full", linked);
    EXPECT_EQ(SaveSample(linked, 0, kHeight, kWidth, kHeight), 1);
    EXPECT_FALSE(fs::is_symlink(linked));
    EXPECT_EQ(RunTool("qpdf", {"--check", linked}).status, 0);
    // Neither the failed nor the successful save leaves a temporary file beside the results.
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"kept.pdf", "linked.pdf", "sample.emf"}));
}

TEST_F(PdfLibraryTest, UnknownAndReleasedInstancesDoNothing) {
    const int released = dpl.CreateLibrary();
    ASSERT_GT(released, 0);
    // Both instances are alive here, so their ids must differ.
    EXPECT_NE(released, id);
    dpl.ReleaseLibrary(released);
    // Zero, a negative id, one already released and one not handed out: the calls must take them
    // all without touching the live instance.
    for (const int other : {0, -1, released, id + 1000}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(dpl.ImportEMFFromFile(other, U16(sample).c_str(), 0, 0), 0);
        dpl.SelectImage(other, 1);
        dpl.SetPageDimensions(other, kWidth, kHeight);
        EXPECT_EQ(dpl.ImageWidth(other), 0);
        EXPECT_EQ(dpl.SaveToFile(other, U16(folder.File("other.pdf")).c_str()), 0);
    }
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"sample.emf"});
    // A selection of an id that names no image leaves none.
    dpl.SelectImage(id, 12345);
    EXPECT_EQ(dpl.ImageWidth(id), 0);
}

// Hostile files: each is refused with 0, and the reader never leaves the buffer (the sanitizer
// build checks that); a hang is caught by the test's timeout.
TEST_F(PdfLibraryTest, RefusesMalformedMetafiles) {
    const std::vector<uint8_t> good = SampleMetafile();
    // Writes a 32-bit value with its low byte first, as metafiles store it: 0x20000000 becomes 00
    // 00 00 20. The four bytes must already exist in the buffer.
    auto u32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // Taken from the sample because the header's length depends on its version. The top byte is
    // widened before the shift, as shifting an int by 24 could reach the sign bit.
    const uint32_t headerSize = good[4] | (good[5] << 8) | (good[6] << 16) | (uint32_t{good[7]} << 24);
    // A file of the sample's header and the given records, with its byte and record counts right.
    auto assemble = [&](const std::vector<uint8_t>& body, uint32_t records, bool withEof) {
        std::vector<uint8_t> file(good.begin(), good.begin() + headerSize);
        file.insert(file.end(), body.begin(), body.end());
        if (withEof) {
            const std::vector<uint8_t> eof = {14, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 20, 0, 0, 0};
            file.insert(file.end(), eof.begin(), eof.end());
        }
        u32(file, 48, static_cast<uint32_t>(file.size()));  // Bytes
        // The header counts as a record itself, hence the 1. With right totals, a refusal must
        // come from the body and not from a count that disagrees.
        u32(file, 52, records + 1 + (withEof ? 1 : 0));    // Records
        return file;
    };
    // EMR_POLYLINE whose point count times 8 wraps to 0 in 32 bits.
    std::vector<uint8_t> polyline(28, 0);
    u32(polyline, 0, 4);
    u32(polyline, 4, 28);
    // The record holds no points at all: 28 bytes plus the wrapped product of 0 equals its stated
    // size, so a 32-bit size check would find nothing wrong.
    u32(polyline, 24, 0x20000000);
    // EMR_SAVEDC, the smallest record there is.
    const std::vector<uint8_t> saveDc = {33, 0, 0, 0, 8, 0, 0, 0};
    std::vector<uint8_t> million;
    million.reserve(saveDc.size() * 1000000);
    for (int i = 0; i < 1000000; ++i) million.insert(million.end(), saveDc.begin(), saveDc.end());

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    // The header still states the full size and record count, which the remaining bytes cannot
    // satisfy.
    cases.push_back({"cut in half", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)});
    // 40 bytes end before the byte count at offset 48, so reading it would leave the buffer.
    cases.push_back({"cut inside the header", std::vector<uint8_t>(good.begin(), good.begin() + 40)});
    {
        std::vector<uint8_t> b = good;
        // Added to the record's offset this passes 2^31, so a signed 32-bit sum would turn
        // negative and seem to fit. It is a multiple of 4, so an alignment check alone would not
        // refuse it.
        u32(b, headerSize + 4, 0x7FFFFFF0);  // the second record's size
        cases.push_back({"record size beyond the file", b});
    }
    {
        std::vector<uint8_t> b = good;
        u32(b, 4, 0xFFFFFFF0);
        cases.push_back({"header size beyond the file", b});
    }
    {
        std::vector<uint8_t> b = good;
        // Adding 1 to this count wraps it to 0 in 32 bits.
        u32(b, 52, 0xFFFFFFFF);
        cases.push_back({"record count that overflows", b});
    }
    cases.push_back({"point count that overflows", assemble(polyline, 1, true)});
    // Eight million bytes of well-formed records with right totals; the missing end record is the
    // one thing wrong.
    cases.push_back({"a million tiny records without an end", assemble(million, 1000000, false)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.File("hostile.emf");
        WriteBytes(path, c.bytes);
        EXPECT_EQ(dpl.ImportEMFFromFile(id, U16(path).c_str(), 0, 0), 0);
    }
}

TEST_F(PdfLibraryTest, RefusesPathsThatNameNoReadableMetafile) {
    // Larger than the reader takes: refused from its size, without reading it.
    const std::string huge = folder.File("huge.emf");
    WriteBytes(huge, {});
    // truncate extends the empty file to one byte past the limit without writing the data.
    ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(platform::metafile_reader::kMaxMetafileBytes + 1)), 0);
    const std::u16string cases[] = {
        U16(huge),
        U16(folder.File("missing.emf")),
        U16(folder.Path().string()),
        u"",
        U16(sample) + u"\xDC00",
    };
    for (const std::u16string& path : cases) EXPECT_EQ(dpl.ImportEMFFromFile(id, path.c_str(), 0, 0), 0);
    // Kept out of the table, whose strings cannot stand for a null pointer.
    EXPECT_EQ(dpl.ImportEMFFromFile(id, nullptr, 0, 0), 0);
}

TEST(StrictUtf8Test, ConvertsWellFormedUtf16AndRefusesTheRest) {
    struct Case {
        std::u16string text;
        std::optional<std::string> utf8;
    };
    // U+1F600 takes two UTF-16 units and becomes four bytes. The refused texts have a high
    // surrogate before a plain letter, a low one alone and a high one at the very end.
    const Case cases[] = {
        {u"plain.pdf", "plain.pdf"},
        {u"a b/\u00e4\u20ac.pdf", "a b/\xC3\xA4\xE2\x82\xAC.pdf"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"x\xD800y", std::nullopt},
        {u"x\xDC00", std::nullopt},
        {u"x\xD83D", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(pdflib::StrictUtf8(c.text.c_str()), c.utf8);
    // The second argument bounds the search for the terminator. All eight units are letters, so
    // none is found within the bound and the text is refused.
    const std::u16string unterminated(8, u'a');
    EXPECT_EQ(pdflib::StrictUtf8(unterminated.data(), unterminated.size()), std::nullopt);
}

TEST(SourceDateTest, TakesOnlyAPlainNumberOfSeconds) {
    struct Case {
        const char* text;
        std::optional<std::string> date;
    };
    // 253402300799 is the last second of the year 9999; one more would need a year of five digits.
    // The longest number does not fit 64 bits and must be refused, not wrapped. Signs and trailing
    // letters are refused too, though common parsers accept them.
    const Case cases[] = {
        {"0", "1970-01-01T00:00:00Z"},
        {"1700000000", "2023-11-14T22:13:20Z"},
        {"253402300799", "9999-12-31T23:59:59Z"},
        {"253402300800", std::nullopt},
        {"", std::nullopt},
        {nullptr, std::nullopt},
        {"-1", std::nullopt},
        {"+5", std::nullopt},
        {"12x", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    // A null pointer must not be streamed as text, so the message names it instead.
    for (const Case& c : cases) EXPECT_EQ(pdflib::SourceDate(c.text), c.date) << (c.text ? c.text : "null");
}

}  // namespace
