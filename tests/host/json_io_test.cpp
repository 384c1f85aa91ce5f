// Reading descriptions: where a fault is reported; writing the tree back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/json_io.h"
#include "host/json_reader.h"

namespace tulvar_host {
namespace {

using nlohmann::json;
using namespace std::string_literals;
using namespace std::string_view_literals;

// Feeds JSON texts to the description reader and compares the document, or the start of the
// fault's message, with what is expected. Most texts go through Parsed, which reads them from
// memory and from a file and uses this function to turn both results into json values that compare
// with ==. Other tests use Document or ReadJson directly, where lookup, great depth or agreement
// with nlohmann's own parser is at stake. The last ones cut a file short during its reading and
// check the text and the error that writing a tree gives.
std::variant<json, ParseError> AsJson(std::variant<Document, ParseError> read) {
    if (auto* document = std::get_if<Document>(&read)) return document->ToJson();
    return std::get<ParseError>(read);
}

// Parses the text from memory, and from a file, which is mapped; both must agree.
std::variant<json, ParseError> Parsed(std::string_view text) {
    auto fromMemory = AsJson(ParseDescription(text, "d.json"));
    const std::string path = testing::TempDir() + "tulvar_json_io_" + std::to_string(getpid()) + ".json";
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is read.
    std::ofstream(path, std::ios::binary) << text;
    auto fromFile = AsJson(ReadDescriptionFile(path));
    std::remove(path.c_str());
    // A fault names the file it was found in; the temporary path becomes d.json, so the two
    // messages can be compared word for word.
    if (auto* failure = std::get_if<ParseError>(&fromFile); failure && failure->message.rfind(path, 0) == 0)
        failure->message.replace(0, path.size(), "d.json");
    EXPECT_EQ(fromFile.index(), fromMemory.index()) << "file and memory disagree";
    // std::get throws for the alternative that is not held, so the contents are compared when both
    // sides hold the same one.
    if (fromFile.index() == fromMemory.index()) {
        if (fromMemory.index() == 0) EXPECT_EQ(std::get<json>(fromFile), std::get<json>(fromMemory));
        else EXPECT_EQ(std::get<ParseError>(fromFile).message, std::get<ParseError>(fromMemory).message);
    }
    return fromMemory;
}

// Line and column count from 1. An overflowing number is reported where it starts, a bad literal
// at the character that breaks it: in {"a": tru} that is the brace in column 10. A byte-order mark
// takes one column, so with two blanks after it the input ends at column 4. In the row with ä€ the
// x is byte 11 but character 8.
TEST(ParseDescription, FaultsNameLineAndColumn) {
    const struct {
        const char* text;
        const char* place;  // "name:line:column: "
        const char* what;
    } cases[] = {
        {"{\n  \"a\": 1e400\n}", "d.json:2:8: ", "number overflow"},
        {"{\n  \"a\": [1, -1e400]\n}", "d.json:2:12: ", "number overflow"},
        {"{\"a\": tru}", "d.json:1:10: ", "invalid literal"},
        {"", "d.json:1:1: ", "unexpected end of input"},
        // nothing but blanks: worded without the reference parser, as it words them
        {"   \n\t  ", "d.json:2:4: ", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
        {"\r\n\r\n", "d.json:3:1: ", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
        {"\xEF\xBB\xBF  ", "d.json:1:4: ", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
        {"{\"a\": 1}x", "d.json:1:9: ", "expected end of input"},
        {"[1,\n 2,,3]", "d.json:2:4: ", "unexpected ','"},
        {"{\"ä€\": x}", "d.json:1:8: ", "invalid literal"},  // columns count characters
        {"{\"a\": \"\xff\"}", "d.json:1:8: ", "UTF-8"},
        {"// note\n{}", "d.json:1:1: ", "invalid literal"},
        {"{\"a\": 1,}", "d.json:1:9: ", "expected string literal"},
        // places after long runs of whitespace, which the parser reads as one character
        {"{\n    \"a\":      [1,\n\n\t\t  x]}", "d.json:4:5: ", "invalid literal"},
        {"{   \"a\":  \r\n   1e400   }", "d.json:2:4: ", "number overflow"},
        {"{\"a\": \"   \\\"   \"   ,  }", "d.json:1:23: ", "expected string literal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = Parsed(c.text);
        ASSERT_TRUE(std::holds_alternative<ParseError>(parsed));
        const std::string& message = std::get<ParseError>(parsed).message;
        // rfind with position 0 looks at the start alone, so this tests for a prefix.
        EXPECT_EQ(message.rfind(c.place, 0), 0u) << message;
        EXPECT_NE(message.find(c.what), std::string::npos) << message;
        EXPECT_EQ(message.find("json.exception"), std::string::npos) << message;
    }
}

// Lines and characters are counted many blocks at a time: past a few thousand of them too.
TEST(ParseDescription, CountsLinesAndCharactersOfLongTexts) {
    std::string text = "[";
    for (int i = 0; i < 5000; ++i) text += "\"\xC3\xA4\",\n";
    text += "\"\xE2\x82\xAC\xE2\x82\xAC\", x]";
    const auto parsed = Parsed(text);
    ASSERT_TRUE(std::holds_alternative<ParseError>(parsed));
    EXPECT_EQ(std::get<ParseError>(parsed).message.rfind("d.json:5001:7: ", 0), 0u) << std::get<ParseError>(parsed).message;
}

// A number too small for a double becomes 0.0, as 1e-400 does, whereas one too large is a fault.
TEST(ParseDescription, AcceptsWhatJsonAllows) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {R"({"a": 1, "a": 2})", R"({"a": 2})"},  // the last of repeated keys
        {"\xEF\xBB\xBF{}", "{}"},                // byte-order mark
        {R"({"x": 1.7976931348623157e308, "y": 4.9e-324, "z": 1e-400})", R"({"x": 1.7976931348623157e308, "y": 4.9e-324, "z": 0.0})"},
        {R"([{"a": [[], {}]}, "s", null, true])", R"([{"a": [[], {}]}, "s", null, true])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = Parsed(c.text);
        ASSERT_TRUE(std::holds_alternative<json>(parsed)) << std::get<ParseError>(parsed).message;
        EXPECT_EQ(std::get<json>(parsed), json::parse(c.expected));
    }
}

TEST(ParseDescription, EveryKeyIsFoundHoweverTheMembersAreOrdered) {
    // Keys in reverse order with repeats: the last of each name counts, and a lookup (linear in
    // small objects, a binary search in larger ones) finds every name.
    for (const int names : {3, 8, 9, 16, 17, 40}) {
        SCOPED_TRACE(names);
        std::string text = "{";
        // Each name appears twice: round 0 writes i and round 1 writes 100 + i. With 3 names the
        // order is K2, K1, K0, K2, K1, K0, so K0 is first 0 and then 100, and the count has to be
        // 3, not 6.
        for (int round = 0; round < 2; ++round)
            for (int i = names - 1; i >= 0; --i)
                text += (text.size() > 1 ? ", \"K" : "\"K") + std::to_string(i) + "\": " + std::to_string(round * 100 + i);
        text += "}";
        auto read = ParseDescription(text, "d.json");
        ASSERT_TRUE(std::holds_alternative<Document>(read));
        const Document& document = std::get<Document>(read);
        EXPECT_EQ(document.Count(document.root()), static_cast<std::uint32_t>(names));
        for (int i = 0; i < names; ++i) {
            const Node* found = document.Find("K" + std::to_string(i));
            ASSERT_NE(found, nullptr) << i;
            EXPECT_EQ(found->integer(), 100 + i);
        }
    }
}

// The sv literals keep their length, so what follows a NUL is part of the input; a plain C string
// would end there. Offsets count bytes from 0 and columns count characters from 1: the first
// object is 34 bytes long, so the NUL after it has offset 34 and column 35.
TEST(ParseDescription, NulBytesAreFaultsWhereverTheyStand) {
    const struct {
        std::string_view text;
        const char* message;
    } cases[] = {
        {"{\"PIC_WIDTH\":300,\"PIC_HEIGHT\":200}\0garbage"sv,
         "d.json:1:35: a NUL byte at offset 34 after the JSON value, which JSON text cannot hold"},
        {"{\"A\": 1}\n  \0"sv, "d.json:2:3: a NUL byte at offset 11 after the JSON value"},
        {"{\"A\":\0 1}"sv, "d.json:1:6: a NUL byte at offset 5, which JSON text cannot hold"},
        {"{\"A\": \"x\0y\"}"sv, "d.json:1:9: a NUL byte at offset 8,"},
        {"{\"A\":    \n\n    \0"sv, "d.json:3:5: a NUL byte at offset 15,"},
        {"\0\0\0\0"sv, "d.json:1:1: a NUL byte at offset 0,"},
        // a fault before the NUL is the one reported
        {"{\"A\": tru\0"sv, "d.json:1:10: a NUL byte at offset 9,"},
        {"{\"A\": trx\0"sv, "d.json:1:9: syntax error"},
        {"{\"A\": 1}x\0"sv, "d.json:1:9: syntax error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto parsed = Parsed(c.text);
        ASSERT_TRUE(std::holds_alternative<ParseError>(parsed));
        const std::string& message = std::get<ParseError>(parsed).message;
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    }
}

// Blanks between tokens mean nothing but must survive inside a string, and where a string ends
// depends on its escapes: \" goes on, while \\" is a backslash and then the end. The first value
// is therefore x, a blank, a quote, two blanks and one backslash.
TEST(ParseDescription, WhitespaceInsideStringsIsKept) {
    const auto parsed = Parsed("{ \"a  b\" :\n\n  \"x \\\"  \\\\\"   ,  \"c\":\"\\\\  \"  }");
    ASSERT_TRUE(std::holds_alternative<json>(parsed)) << std::get<ParseError>(parsed).message;
    EXPECT_EQ(std::get<json>(parsed), json({{"a  b", "x \"  \\"}, {"c", "\\  "}}));
}

// A file is read in pieces of a quarter of a mebibyte: runs, strings, faults and NULs across
// their boundaries.
TEST(ParseDescription, LongTextsAcrossPieces) {
    // More than twice the piece size of 262144 bytes, so a run of this length crosses at least two
    // boundaries.
    const std::size_t kLong = 600000;
    const std::string spaces(kLong, ' ');
    const std::string lines = std::string(kLong / 2, '\n') + std::string(kLong / 2, ' ');
    const struct {
        std::string text;
        const char* expected;  // the document, or the start of the failure
    } cases[] = {
        {spaces + "{\"a\": 1}" + spaces, R"({"a": 1})"},
        {"{\"a\": \"" + spaces + "\"," + lines + "\"b\":" + spaces + "[1," + lines + "2]}", nullptr},
        {spaces + "{\"a\": x}", "d.json:1:600007: syntax error"},
        {lines + "{\"a\": x}", "d.json:300001:300007: syntax error"},
        {"{\"a\":" + spaces + "1e400}", "d.json:1:600006: number overflow"},
        {"{\"a\": 1}" + spaces + "\0"s, "d.json:1:600009: a NUL byte at offset 600008 after the JSON value"},
        {"{\"a\": \"" + spaces + "\0\"}"s, "d.json:1:600008: a NUL byte at offset 600007,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.size());
        const auto parsed = Parsed(c.text);
        // Null marks the row whose long string is checked member by member; otherwise the first
        // character tells a document from a message.
        if (c.expected == nullptr) {
            ASSERT_TRUE(std::holds_alternative<json>(parsed)) << std::get<ParseError>(parsed).message;
            EXPECT_EQ(std::get<json>(parsed)["a"], spaces);
            EXPECT_EQ(std::get<json>(parsed)["b"], json({1, 2}));
        } else if (*c.expected == '{') {
            ASSERT_TRUE(std::holds_alternative<json>(parsed)) << std::get<ParseError>(parsed).message;
            EXPECT_EQ(std::get<json>(parsed), json::parse(c.expected));
        } else {
            ASSERT_TRUE(std::holds_alternative<ParseError>(parsed));
            EXPECT_EQ(std::get<ParseError>(parsed).message.rfind(c.expected, 0), 0u) << std::get<ParseError>(parsed).message;
        }
    }
}

// ParseDescription is called directly, as comparing json values this deep, which Parsed does,
// would recurse level by level.
TEST(ParseDescription, DeepNestingNeitherRecursesNorFails) {
    const std::size_t depth = 200000;
    const std::string text = std::string(depth, '[') + std::string(depth, ']');
    const auto parsed = ParseDescription(text, "deep.json");
    ASSERT_TRUE(std::holds_alternative<Document>(parsed));
    const std::string written = SerializeTree(std::get<Document>(parsed));
    // With two blanks more per level, the 400000 brackets would be indented by 200000 bytes on
    // average, some 80 billion in all. The limit is 60 million, so the indentation has to stop
    // growing at some depth.
    EXPECT_LT(written.size(), depth * 300) << "indentation must not grow without bound";
    EXPECT_TRUE(std::holds_alternative<Document>(ParseDescription(written, "again.json")));
}

// The fast reader takes exactly what the reference library takes, with the same values, or the
// host would read some descriptions differently (or slowly, through the reference parser).
TEST(ReadJson, AgreesWithTheReferenceParser) {
    const std::string_view texts[] = {
        // numbers: the reference's kinds and roundings
        "[0, -0, 0.0, -0.0, 1e-400, -1e-400, 4.9e-324, 2.2250738585072011e-308, 1.7976931348623157e308]",
        "[9223372036854775807, 9223372036854775808, 18446744073709551615, 18446744073709551616]",
        "[-9223372036854775808, -9223372036854775809, 123456789012345678901234567890, 1E5, 1e+2, 2.50e-3]",
        "[0.1, 0.30000000000000004, 1.0000000000000002, 9007199254740993, 1e23, 8.98846567431158e307]",
        "[1e400]", "[-1e400]", "[01]", "[1.]", "[.5]", "[+1]", "[-]", "[1e]", "[1e+]", "[--1]", "[1.5e5.5]", "[0x10]",
        "[Infinity]", "[NaN]", "[-0e99999]",
        // short mantissas with small powers of ten, read without a general conversion, and
        // the first numbers past them
        "[123.456789, -0.5, 4.35, 0.000001, 1e22, 1e23, 1e-22, 1e-23, 9.007199254740992e15, 9.007199254740993e15]",
        "[9007199254740993.0, 1234567890123456789.5, 12345678901234567890.5, 0.0000000000000000001, 7e-0022]",
        "[5e-1000, 5e+0000000000000000000000002, 0.30000000000000004441, 2.2250738585072014e-308, -0.000e0]",
        "[99999999999999999999, 10000000000000000000, 18446744073709551615, 18446744073709551616, -18446744073709551615]",
        // strings: escapes, surrogates, UTF-8 and control characters
        R"(["\u00e9\ud83d\ude00", "\"\\\/\b\f\n\r\t", "\u0000x", "\u001F", "\uFFFF", "\uD7FF\uE000"])",
        "[\"äö€😀\x7f\"]", "[\"\\ud800\"]", "[\"\\udc00\"]", "[\"\\ud800\\u0041\"]", "[\"\\ud800x\"]", "[\"\\x\"]",
        "[\"\\u12\"]", "[\"\\u12G4\"]", "[\"\t\"]", "[\"\n\"]", "[\"\x1f\"]", "[\"\xff\"]", "[\"\xc0\xaf\"]", "[\"\xc2\"]",
        "[\"\xe0\x9f\x80\"]", "[\"\xed\xa0\x80\"]", "[\"\xf0\x8f\xbf\xbf\"]", "[\"\xf4\x90\x80\x80\"]", "[\"\xf5\x80\x80\x80\"]",
        "[\"\xe0\xa0\x80\xf0\x90\x80\x80\xf4\x8f\xbf\xbf\xed\x9f\xbf\"]", "[\"abc", "[\"abc\\",
        // structure
        R"({"b": 1, "a": {"y": [], "x": {}}, "": null, "a b": true, "c.d[0]": false})",
        R"({"k": 1, "k": {"a": 1}, "k": [2], "z": {"b": 1, "a": 2, "b": 3}})",
        "\xEF\xBB\xBF{}", "\xEF\xBB{}", " \t\r\n[ 1 , 2 ]\n ", "[1,]", "{\"a\":1,}", "{\"a\" 1}", "{,}", "[,1]", "{1:2}",
        "[1 2]", "[1]]", "[[1]", "{\"a\":1}}", "tru", "true", "null", "nul", "\"s\"", "-5", "", " ", "[] x", "{} {}", "/**/[]",
        "\x80", "[\x80]",
    };
    for (const std::string_view text : texts) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        // No callback and no exceptions: for a bad text the library returns a discarded value,
        // which stands for refusal here.
        const json reference = json::parse(text, nullptr, false);
        Document document;
        Node value;
        const bool read = ReadJson(text, document, value);
        ASSERT_EQ(read, !reference.is_discarded());
        if (read) {
            // Compared as text, because json's == takes 1 and 1.0, or 0.0 and -0.0, as equal and
            // would miss a changed kind or sign.
            EXPECT_EQ(SerializeTree(document, value), SerializeTree(reference));
        }
    }
    std::string deep = std::string(100000, '[') + std::string(100000, ']');
    Document document;
    Node value;
    EXPECT_TRUE(ReadJson(deep, document, value)) << "nesting has no limit";
    // One closing bracket short, the text must be refused even after 199999 good characters.
    deep.pop_back();
    EXPECT_FALSE(ReadJson(deep, document, value));
}

// The pages of a mapped description go as the reader passes them, also inside one long run of
// blanks, or a padded description would be held whole.
TEST(ReadJson, LetsALongRunOfBlanksGoAsItPassesIt) {
    struct Offsets final : ReadProgress {
        std::vector<std::size_t> seen;
        void Behind(std::size_t offset) override { seen.push_back(offset); }
    };
    std::string text(100u << 20, ' ');
    text += "{}";
    Offsets offsets;
    Document document;
    Node value;
    ASSERT_TRUE(ReadJson(text, document, value, &offsets));
    ASSERT_GE(offsets.seen.size(), 2u);
    // The run is 100 MiB long and the first report must come within its first 40 MiB; a reader
    // that reported once the blanks were over would begin at 104857600 or later.
    EXPECT_LE(offsets.seen.front(), std::size_t{40} << 20);
}

// The path that cannot be opened and the folder fail before there is text, so their messages carry
// no line and column. /dev/zero has no end, so the reader has to stop at the first NUL and not
// look for the end first.
TEST(ReadDescriptionFile, SaysWhatWasFoundInsteadOfADescription) {
    const struct {
        const char* path;
        const char* message;
    } cases[] = {
        {"/nonexistent/tulvar/d.json", "/nonexistent/tulvar/d.json: cannot open: No such file or directory"},
        {"/", "/: is a folder, not a file"},
        {"/dev/zero", "/dev/zero:1:1: a NUL byte at offset 0, which JSON text cannot hold"},
    };
    for (const auto& c : cases) {
        const auto read = ReadDescriptionFile(c.path);
        ASSERT_TRUE(std::holds_alternative<ParseError>(read)) << c.path;
        EXPECT_EQ(std::get<ParseError>(read).message, c.message);
    }
}

// Another process may cut the file short under the mapping that reads it: the reading fails
// with a message instead of SIGBUS ending the host.
TEST(ReadDescriptionFile, AFileCutShortWhileReadFailsCleanly) {
    std::string text = "{\"DATA\": [0";
    // With 4096-byte pages the text covers five of them, 20480 bytes, and the greatest length left
    // below, 2 * 4096 + 7 = 8199, still cuts it.
    for (int i = 1; text.size() < 5 * 4096; ++i) text += ", " + std::to_string(i);
    text += "]}";
    const std::string path = testing::TempDir() + "tulvar_cut_" + std::to_string(getpid()) + ".json";
    const long page = sysconf(_SC_PAGESIZE);
    // Pages wholly past the new end raise SIGBUS when read. With 100 or 2 * page + 7 bytes left,
    // the rest of the last page reads as zeros instead, which must be reported as a changed file
    // and not as NUL bytes.
    for (const off_t left : {off_t{0}, off_t{100}, off_t{page}, off_t{2 * page + 7}}) {
        SCOPED_TRACE(left);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        // The callback runs inside ReadDescriptionFile, so the cut falls within the reading; made
        // before the call, it would just give a shorter file.
        const auto read = ReadDescriptionFile(path, [&] { ASSERT_EQ(truncate(path.c_str(), left), 0); });
        ASSERT_TRUE(std::holds_alternative<ParseError>(read));
        EXPECT_EQ(std::get<ParseError>(read).message, path + ": the file changed while it was read");
    }
    // The same call without a cut succeeds, also after four failed readings, so no failure stays
    // behind.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    EXPECT_TRUE(std::holds_alternative<Document>(ReadDescriptionFile(path, [] {})));

    // Faults outside a reading still end the process as they did.
    EXPECT_EXIT(
        {
            const int fd = open(path.c_str(), O_RDONLY);
            const auto* mapped = static_cast<const volatile char*>(mmap(nullptr, 2 * page, PROT_READ, MAP_PRIVATE, fd, 0));
            if (ftruncate(open(path.c_str(), O_WRONLY), 0) != 0) _exit(0);
            std::printf("%d", mapped[page]);
            _exit(0);
        },
        [](int status) { return WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0); }, "");
    std::remove(path.c_str());
}

// Empty containers stay on one line, and the text ends with a line feed, for a lone number too.
TEST(SerializeTree, IndentsAndReplacesBrokenText) {
    json tree = json::parse(R"({"a": [1, {"b": 2.5}], "e": {}, "n": []})");
    // 0xFF cannot occur in UTF-8, and nlohmann's dump throws on it by default; here it must become
    // U+FFFD, the bytes EF BF BD.
    tree["s"] = "x\xff";
    EXPECT_EQ(SerializeTree(tree),
              "{\n  \"a\": [\n    1,\n    {\n      \"b\": 2.5\n    }\n  ],\n  \"e\": {},\n  \"n\": [],\n"
              "  \"s\": \"x\xEF\xBF\xBD\"\n}\n");
    EXPECT_EQ(SerializeTree(json(3)), "3\n");
}

// The folder does not exist, so no file can be made there; the call has to return false and fill
// error, with the path first.
TEST(WriteTreeFile, UnwritablePathIsReported) {
    std::string error;
    EXPECT_FALSE(WriteTreeFile("/nonexistent/tulvar/tree.json", Document(), error));
    EXPECT_EQ(error.rfind("/nonexistent/tulvar/tree.json: cannot write", 0), 0u) << error;
}

}  // namespace
}  // namespace tulvar_host
