// The reference of the plot description against the code: every key the readers read, every name
// they compare a value with and every key the plug-in writes back is documented; every key the
// reference's tables name, and every key of its examples, is one the plug-in reads or writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/pdflib/pdf_test_support.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The string literals of C++ source, comments left out; escapes are kept as written.
std::vector<std::string> StringLiterals(const std::string& source) {
    std::vector<std::string> literals;
    for (size_t i = 0; i < source.size(); ++i) {
        const char c = source[i];
        if (c == '/' && i + 1 < source.size() && source[i + 1] == '/') {
            i = source.find('\n', i);
            if (i == std::string::npos) break;
        } else if (c == '/' && i + 1 < source.size() && source[i + 1] == '*') {
            i = source.find("*/", i + 2);
            if (i == std::string::npos) break;
            ++i;
        } else if (c == '"' || c == '\'') {
            std::string literal;
            for (++i; i < source.size() && source[i] != c; ++i) {
                if (source[i] == '\\' && i + 1 < source.size()) literal += source[i++];
                literal += source[i];
            }
            if (c == '"') literals.push_back(literal);
        }
    }
    return literals;
}

// A key path as the description spells it: upper-case names joined by "." with optional indices.
const std::regex kKeyPath(R"([A-Z][A-Z0-9_-]*(\[[0-9]+\])?(\.[A-Z][A-Z0-9_-]*(\[[0-9]+\])?)*)");

// What a literal names: a key path, or the key that a path buffer appends after an index
// ("].X"); layer-name formats, faces and file formats name none.
std::optional<std::string> KeyOf(const std::string& literal) {
    std::string text = literal.starts_with("].") ? literal.substr(2) : literal;
    if (std::regex_match(text, kKeyPath)) return text;
    return std::nullopt;
}

bool TouchesTheTree(const std::string& source) {
    for (const char* call : {"ReadBool(", "ReadInt(", "ReadDouble(", "ReadString(", "getArraySize(", "hasKey(",
                             "setDouble(", "setInt(", "setBool(", "setString("})
        if (source.find(call) != std::string::npos) return true;
    return false;
}

struct Extracted {
    std::set<std::string> keys;
    std::vector<std::string> problems;  // extraction that found nothing where it must find something
};

// The keys of the readers (request/): every key-like literal of every file that reads or writes
// the tree, and each such file must give at least one, or the extraction no longer sees the code.
// The names the chart compares a title position with (chart/), and the host setting the plug-in
// reads at start (plugin/), are added.
Extracted ExtractKeys() {
    Extracted out;
    const fs::path root = TULVAR_SOURCE_DIR;
    int readers = 0;
    for (const auto& entry : fs::directory_iterator(root / "request")) {
        if (entry.path().extension() != ".cpp") continue;
        const std::string source = ReadText(entry.path());
        if (!TouchesTheTree(source)) continue;
        ++readers;
        size_t found = 0;
        for (const std::string& literal : StringLiterals(source))
            if (const auto key = KeyOf(literal)) {
                out.keys.insert(*key);
                ++found;
            }
        if (found == 0) out.problems.push_back("no key found in " + entry.path().string());
    }
    if (readers == 0) out.problems.push_back("no reader found in " + (root / "request").string());

    const std::regex compared(R"re(AsciiEqualsIgnoringCase\([^;]*?"([A-Z]+)"\))re");
    size_t names = 0;
    for (const auto& entry : fs::directory_iterator(root / "chart")) {
        if (entry.path().extension() != ".cpp") continue;
        const std::string source = ReadText(entry.path());
        for (std::sregex_iterator m(source.begin(), source.end(), compared), end; m != end; ++m, ++names)
            out.keys.insert((*m)[1]);
    }
    if (names == 0) out.problems.push_back("no compared name found in chart/");

    size_t settings = 0;
    for (const auto& entry : fs::directory_iterator(root / "plugin")) {
        if (entry.path().extension() != ".cpp") continue;
        for (const std::string& literal : StringLiterals(ReadText(entry.path())))
            if (literal.find('.') != std::string::npos && std::regex_match(literal, kKeyPath)) {
                out.keys.insert(literal);
                ++settings;
            }
    }
    if (settings == 0) out.problems.push_back("no host setting found in plugin/");
    return out;
}

// The reference's code: its code spans and fenced blocks.
struct Reference {
    std::vector<std::string> tokens;      // key-like words of all code, index letters kept
    std::vector<std::string> tableKeys;   // the keys that table rows begin with
};

std::string WithoutIndices(std::string path) {
    static const std::regex index(R"(\[[0-9a-z]+\])");
    return std::regex_replace(path, index, "");
}

Reference ReadReference() {
    const std::string text = ReadText(fs::path(TULVAR_SOURCE_DIR) / "docs" / "plot-description.md");
    Reference reference;
    std::string code;
    std::istringstream lines(text);
    std::string line;
    bool fenced = false;
    const std::regex span("`([^`]+)`");
    while (std::getline(lines, line)) {
        if (line.starts_with("```")) {
            fenced = !fenced;
            continue;
        }
        if (fenced) {
            code += line + "\n";
            continue;
        }
        for (std::sregex_iterator m(line.begin(), line.end(), span), end; m != end; ++m) code += (*m)[1].str() + "\n";
        if (!line.starts_with("| ")) continue;
        const std::string first = line.substr(2, line.find(" |", 1) - 2);
        for (std::sregex_iterator m(first.begin(), first.end(), span), end; m != end; ++m) {
            std::string name = WithoutIndices((*m)[1]);
            if (name.starts_with(".")) name.erase(0, 1);
            while (name.ends_with(".*") || name.ends_with(".")) name.erase(name.size() - (name.ends_with("*") ? 2 : 1));
            if (std::regex_match(name, kKeyPath)) reference.tableKeys.push_back(name);
        }
    }
    const std::regex word(R"([A-Za-z0-9_.\[\]-]+)");
    for (std::sregex_iterator m(code.begin(), code.end(), word), end; m != end; ++m) {
        std::string token = m->str();
        while (token.ends_with(".")) token.pop_back();
        if (!token.empty()) reference.tokens.push_back(WithoutIndices(token));
    }
    return reference;
}

// A key is documented when some code of the reference spells it, alone or as the end, start or
// middle of a longer path (`GRID.PEN_STYLE` documents "PEN_STYLE").
bool Documents(const Reference& reference, const std::string& key) {
    const std::string bare = WithoutIndices(key);
    return std::any_of(reference.tokens.begin(), reference.tokens.end(), [&](const std::string& t) {
        return t == bare || t.ends_with("." + bare) || t.starts_with(bare + ".") ||
               t.find("." + bare + ".") != std::string::npos;
    });
}

// Every key name in the trees the plug-in leaves after rendering each example.
std::set<std::string> KeysOfWrittenTrees() {
    std::set<std::string> keys;
    pdf_test::TempFolder folder;
    for (const auto& entry : fs::directory_iterator(TULVAR_EXAMPLES_DIR)) {
        if (entry.path().extension() != ".json") continue;
        const std::string tree = folder.File("tree.json");
        const pdf_test::CommandResult plot = pdf_test::RunTool(
            TULVAR_PLOT_PATH, {entry.path().string(), "-o", folder.File("chart"), "--tree-out", tree});
        EXPECT_EQ(plot.status, 0) << entry.path();
        std::vector<json> pending{json::parse(ReadText(tree), nullptr, false)};
        EXPECT_FALSE(pending.back().is_discarded()) << entry.path();
        while (!pending.empty()) {
            const json node = std::move(pending.back());
            pending.pop_back();
            if (node.is_object())
                for (const auto& [name, item] : node.items()) keys.insert(name), pending.push_back(item);
            else if (node.is_array())
                for (const json& item : node) pending.push_back(item);
        }
    }
    return keys;
}

std::string Listed(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) list += " " + name;
    return list;
}

TEST(Reference, DocumentsEveryKeyAndNameTheReadersUse) {
    const Extracted extracted = ExtractKeys();
    ASSERT_TRUE(extracted.problems.empty()) << Listed(extracted.problems);
    ASSERT_FALSE(extracted.keys.empty());
    const Reference reference = ReadReference();
    ASSERT_FALSE(reference.tokens.empty()) << "docs/plot-description.md has no code";
    std::vector<std::string> missing;
    for (const std::string& key : extracted.keys)
        if (!Documents(reference, key)) missing.push_back(key);
    EXPECT_TRUE(missing.empty()) << "read by the plug-in, missing from docs/plot-description.md:" << Listed(missing);
}

TEST(Reference, DocumentsEveryKeyOfTheTreesTheExamplesLeave) {
    const std::set<std::string> written = KeysOfWrittenTrees();
    ASSERT_FALSE(written.empty());
    const Reference reference = ReadReference();
    std::vector<std::string> missing;
    for (const std::string& key : written)
        if (!Documents(reference, key)) missing.push_back(key);
    EXPECT_TRUE(missing.empty()) << "in the examples' trees, missing from docs/plot-description.md:" << Listed(missing);
}

// The reference's JSON examples: each is JSON (a snippet of members once put in braces), and each
// member name is a key the readers read, so that an example copied into a description works.
TEST(Reference, ItsExamplesAreJsonOfKeysTheReadersRead) {
    const Extracted extracted = ExtractKeys();
    ASSERT_TRUE(extracted.problems.empty()) << Listed(extracted.problems);
    std::set<std::string> known;
    for (const std::string& key : extracted.keys) {
        std::istringstream parts(WithoutIndices(key));
        for (std::string part; std::getline(parts, part, '.');) known.insert(part);
    }
    const std::string text = ReadText(fs::path(TULVAR_SOURCE_DIR) / "docs" / "plot-description.md");
    const std::regex block("```json\n([^`]*)```");
    int examples = 0;
    for (std::sregex_iterator m(text.begin(), text.end(), block), end; m != end; ++m, ++examples) {
        std::string example = (*m)[1];
        if (example.find_first_not_of(" \n") != example.find('{')) example = "{" + example + "}";
        const json parsed = json::parse(example, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << example;
        std::vector<std::string> unknown;
        std::vector<json> pending{parsed};
        while (!pending.empty()) {
            const json node = std::move(pending.back());
            pending.pop_back();
            if (node.is_object())
                for (const auto& [name, item] : node.items()) {
                    if (!known.contains(name)) unknown.push_back(name);
                    pending.push_back(item);
                }
            else if (node.is_array())
                for (const json& item : node) pending.push_back(item);
        }
        EXPECT_TRUE(unknown.empty()) << "not read by the plug-in:" << Listed(unknown) << " in " << example;
    }
    EXPECT_GT(examples, 0) << "docs/plot-description.md has no JSON examples";
}

// A key the reference lists that the plug-in neither reads nor writes would send users after
// something that does nothing.
TEST(Reference, ListsOnlyKeysThePlugInReadsOrWrites) {
    const Extracted extracted = ExtractKeys();
    ASSERT_TRUE(extracted.problems.empty()) << Listed(extracted.problems);
    std::set<std::string> known;
    for (const std::string& key : extracted.keys) {
        std::istringstream parts(WithoutIndices(key));
        for (std::string part; std::getline(parts, part, '.');) known.insert(part);
    }
    const Reference reference = ReadReference();
    ASSERT_FALSE(reference.tableKeys.empty()) << "docs/plot-description.md has no key tables";
    std::vector<std::string> unknown;
    for (const std::string& key : reference.tableKeys) {
        std::istringstream parts(key);
        for (std::string part; std::getline(parts, part, '.');)
            if (!known.contains(part)) unknown.push_back(key);
    }
    EXPECT_TRUE(unknown.empty()) << "listed in docs/plot-description.md, unknown to the plug-in:" << Listed(unknown);
}

}  // namespace
