// The record walk on well-formed and hostile files.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "emf_test_builder.h"
#include "platform/metafile_reader/metafile_parser.h"

namespace platform::metafile_reader::testing {
namespace {

using File = std::vector<uint8_t>;

// Header 88 bytes, then the records in the order the builder made them.
File SmallFile() {
    // Nine records in 248 bytes, counting the header and the end record. The stock object is
    // selected before the pen is deleted, so the pen is no longer in use by then.
    return EmfBuilder(40, 30)
        .PlusHeader()
        .CreatePen(1, 0, 1, 0x0000FF)
        .Select(1)
        .MoveTo(2, 2)
        .LineTo(20, 2)
        .Select(0x80000007)
        .Delete(1)
        .Finish();
}

// Overwrites four bytes in place, low byte first. The file does not grow, so all four must already
// exist.
void Put32(File& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(ParseMetafile, WalksEveryRecordOfAWellFormedFile) {
    auto parsed = ParseMetafile(SmallFile());
    ASSERT_TRUE(std::holds_alternative<ParsedMetafile>(parsed)) << std::get<std::string>(parsed);
    const auto& m = std::get<ParsedMetafile>(parsed);
    ASSERT_EQ(m.records.size(), 9u);
    EXPECT_EQ(m.records.front().type, 1u);
    EXPECT_EQ(m.records.back().type, 14u);
    EXPECT_EQ(m.header.Handles, 8);
    EXPECT_TRUE(m.hasEmfPlus);
    EXPECT_TRUE(m.emfPlusDual);
    // The EMF+ header is the only EMF+ record in the first comment. It is reached through the EMF
    // record that carries it.
    ASSERT_EQ(m.records[1].plusCount, 1u);
    EXPECT_EQ(m.PlusRecordsOf(m.records[1])[0].type, 0x4001);
}

// Each case makes its file through a function, so the bytes are built when its test runs and not
// when the table is set up. PrintTo keeps the output to the name.
struct BadCase {
    const char* name;
    std::function<File()> make;
    const char* message;  // a part of the error
    friend void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }
};

// Offsets into SmallFile(): the EMF+ header comment at 88 (size 44), EMR_CREATEPEN at 132.
constexpr size_t kComment = 88, kCreatePen = 132;

// Each case must fail for its own reason, so the message is checked as well. Offset 48 is Bytes,
// the file size in the header; cases that change the length on purpose write it anew, or the size
// check would answer first. Several counts are picked to wrap in 32 bits: 0x20000001 points of 8
// bytes come to 8, just the one point that is there.
const BadCase kBadCases[] = {
    {"Empty", [] { return File{}; }, "truncated"},
    {"NotAnEmf", [] { return File(200, 0x41); }, "not EMR_HEADER"},
    {"BadSignature", [] { File f = SmallFile(); Put32(f, 40, 0x12345678); return f; }, "RecordSignature"},
    {"Truncated", [] { File f = SmallFile(); f.resize(f.size() / 2); return f; }, "Bytes"},
    {"BytesShort", [] { File f = SmallFile(); Put32(f, 48, 100); return f; }, "Bytes 100"},
    {"RecordSizeZero", [] { File f = SmallFile(); Put32(f, kCreatePen + 4, 0); return f; }, "Size 0 is not a multiple"},
    {"RecordSizeNotMultipleOf4", [] { File f = SmallFile(); Put32(f, kCreatePen + 4, 30); return f; }, "Size 30"},
    {"RecordSizeBeyondFile", [] { File f = SmallFile(); Put32(f, kCreatePen + 4, 4096); return f; }, "beyond the file"},
    {"RecordTooShortForItsFields", [] { return EmfBuilder(4, 4).Words(43, {1, 2}).Finish(); }, "fixed bytes"},
    {"NoHandles", [] { File f = SmallFile(); f[56] = 0; f[57] = 0; return f; }, "Handles is 0"},
    {"HandleBeyondTable", [] { return EmfBuilder(4, 4, 2).CreatePen(2, 0, 1, 0).Finish(); }, "object index 2"},
    {"HandleZero", [] { return EmfBuilder(4, 4).CreateBrush(0, 0).Finish(); }, "object index 0"},
    {"RecordsCountWrong", [] { File f = SmallFile(); Put32(f, 52, 3); return f; }, "Records 3"},
    {"NoEof", [] { File f = SmallFile(); f.erase(f.end() - 20, f.end()); Put32(f, 48, uint32_t(f.size())); return f; }, "no EMR_EOF"},
    {"RecordAfterEof", [] {
         File f = SmallFile();
         // Adds a record of type 33 and size 8, which is well formed in itself. Only its place
         // after the end record is wrong.
         for (uint32_t w : {33u, 8u}) for (int i = 0; i < 4; ++i) f.push_back(uint8_t(w >> (8 * i)));
         Put32(f, 48, uint32_t(f.size()));
         return f;
     }, "after EMR_EOF"},
    {"PointCountOverflows", [] { return EmfBuilder(4, 4).Words(4, {0, 0, 0, 0, 0x20000001, 1, 2}).Finish(); }, "Count 536870913"},
    {"PointCountAllOnes", [] { return EmfBuilder(4, 4).Words(87, {0, 0, 0, 0, 0xFFFFFFFF, 1}).Finish(); }, "Count 4294967295"},
    {"PenStyleEntriesOverflow", [] {
         // At 4 bytes each, 0x40000000 style entries come to 2^32 bytes, or 0 in 32 bits, so a
         // product taken in 32 bits would let them pass.
         return EmfBuilder(4, 4).Words(95, {1, 0, 0, 0, 0, 0x10007, 3, 0, 0, 0, 0x40000000, 1}).Finish();
     }, "elpNumEntries"},
    {"TextOffsetBeyondRecord", [] {
         File f = EmfBuilder(4, 4).TextOut(0, 0, u"abc").Finish();
         // The field lies behind 88 bytes of file header, 8 of record header and 40 of the text
         // record's own fields.
         Put32(f, 88 + 8 + 36 + 4, 0xFFFFFFF0);  // offString
         return f;
     }, "string outside"},
    {"TextCountOverflows", [] {
         File f = EmfBuilder(4, 4).TextOut(0, 0, u"abc").Finish();
         // Twice 0x80000001 is 2 in 32 bits, which would seem to fit into the record.
         Put32(f, 88 + 8 + 36, 0x80000001);  // Chars
         return f;
     }, "string outside"},
    {"CommentDataBeyondRecord", [] { File f = SmallFile(); Put32(f, kComment + 8, 400); return f; }, "DataSize 400"},
    {"PlusSizeBeyondComment", [] { File f = SmallFile(); Put32(f, kComment + 16 + 4, 64); return f; }, "beyond its comment"},
    {"PlusSizeNotMultipleOf4", [] { File f = SmallFile(); Put32(f, kComment + 16 + 4, 26); return f; }, "Size 26"},
    {"PlusDataSizeBeyondSize", [] { File f = SmallFile(); Put32(f, kComment + 16 + 8, 20); return f; }, "DataSize 20 beyond its Size"},
    {"PlusRecordCutShort", [] { return EmfBuilder(4, 4).Plus({Bytes().Words({0x4001})}).Finish(); }, "fewer than 12"},
    {"PlusPointCountOverflows", [] {
         return EmfBuilder(4, 4).Plus({PlusRecord(0x400D, 0, Bytes().Words({0x40000000, 0, 0}))}).Finish();
     }, "Count 1073741824"},
    {"PlusObjectIdBeyondTable", [] { return EmfBuilder(4, 4).Plus({PlusPen(70, 0xFF000000, 1)}).Finish(); }, "ObjectId 70"},
    {"PlusDashCountOverflows", [] {
         Bytes pen;
         // The flag 0x100 alone announces a dash list, so the count follows the width directly,
         // and no entries come after it.
         pen.Words({0xDBC01002, 0, 0x100, 0}).F32(1).U32(0xFFFFFFFF);
         return EmfBuilder(4, 4).Plus({PlusRecord(0x4008, 0x0201, pen)}).Finish();
     }, "Pen object beyond"},
    {"PlusStringLengthBeyondRecord", [] {
         Bytes s;
         // The text length claims 1000 units while the record ends right after the layout
         // rectangle.
         s.Words({0xFF000000, 0, 1000}).F32(0).F32(0).F32(0).F32(0);
         return EmfBuilder(4, 4).Plus({PlusRecord(0x401C, 0x8000, s)}).Finish();
     }, "Length 1000"},
    // A million records of eight bytes that never reach an EMR_EOF.
    {"AMillionTinyRecords", [] {
         File f = EmfBuilder(4, 4).Finish();
         // Takes off the 20 bytes of the end record. The walk then has to pass eight million bytes
         // before it can tell that the end is missing.
         f.erase(f.end() - 20, f.end());
         for (int i = 0; i < 1000000; ++i)
             for (uint32_t w : {33u, 8u}) for (int k = 0; k < 4; ++k) f.push_back(uint8_t(w >> (8 * k)));
         Put32(f, 48, uint32_t(f.size()));
         return f;
     }, "no EMR_EOF"},
};

class MalformedFiles : public ::testing::TestWithParam<BadCase> {};

// Runs once for each row of the table. The variant must hold the error text before it is read,
// hence the ASSERT.
TEST_P(MalformedFiles, AreErrors) {
    auto parsed = ParseMetafile(GetParam().make());
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
    EXPECT_NE(std::get<std::string>(parsed).find(GetParam().message), std::string::npos) << std::get<std::string>(parsed);
}

// The case names become part of the test names, so they have to be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Hostile, MalformedFiles, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ParseMetafile, EveryShorterPrefixIsAnError) {
    // Bytes names the file size, so every cut must be caught, wherever it falls.
    const File whole = SmallFile();
    // Runs from the empty file to one byte short of the whole, which itself is valid and left out.
    for (size_t n = 0; n < whole.size(); ++n) {
        const File cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(n));
        EXPECT_TRUE(std::holds_alternative<std::string>(ParseMetafile(cut))) << n;
    }
}

TEST(ReadFile, RefusesFilesAboveTheCap) {
    const auto path = std::filesystem::temp_directory_path() / "tulvar-metafile-reader-cap.emf";
    {
        // The inner block closes the stream, so the bytes have reached the file before it is read
        // back.
        std::ofstream out(path, std::ios::binary);
        const File f = SmallFile();
        out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    }
    auto whole = ReadFile(path);
    ASSERT_TRUE(std::holds_alternative<File>(whole));
    EXPECT_EQ(std::get<File>(whole), SmallFile());
    // The file has 248 bytes, so a cap of 100 must refuse it although the same file was read under
    // the default cap just before.
    EXPECT_TRUE(std::holds_alternative<std::string>(ReadFile(path, 100)));
    std::filesystem::remove(path);
    // A file that is gone gives an error and not an empty result.
    EXPECT_TRUE(std::holds_alternative<std::string>(ReadFile(path)));
}

}  // namespace
}  // namespace platform::metafile_reader::testing
