#include "host/json_io.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "host/json_input.h"
#include "host/whole_file.h"

namespace tulvar_host {

using nlohmann::json;

namespace {

// Builds the document without recursion, keeping the parser's error and where it happened.
class DocumentBuilder final : public nlohmann::json_sax<json> {
public:
    explicit DocumentBuilder(json& root) : m_root(root) {}

    bool null() override { return Add(nullptr); }
    bool boolean(bool value) override { return Add(value); }
    bool number_integer(number_integer_t value) override { return Add(value); }
    bool number_unsigned(number_unsigned_t value) override { return Add(value); }
    bool number_float(number_float_t value, const string_t&) override { return Add(value); }
    bool string(string_t& value) override { return Add(std::move(value)); }
    bool binary(binary_t&) override { return false; }  // JSON text has none
    bool start_object(std::size_t) override { return Open(json::object()); }
    bool key(string_t& value) override {
        m_key = std::move(value);
        return true;
    }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(json::array()); }
    bool end_array() override { return Close(); }
    bool parse_error(std::size_t position, const std::string& lastToken,
                     const nlohmann::detail::exception& failure) override {
        m_errorPosition = position;
        m_lastToken = lastToken;
        m_errorId = failure.id;
        m_error = failure.what();
        return false;
    }

    std::size_t errorPosition() const { return m_errorPosition; }
    const std::string& lastToken() const { return m_lastToken; }
    int errorId() const { return m_errorId; }
    const std::string& error() const { return m_error; }

private:
    json& Place(json value) {
        if (m_open.empty()) return m_root = std::move(value);
        json& parent = *m_open.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return parent.back();
        }
        json& member = parent[m_key];  // a repeated key keeps its last value
        member = std::move(value);
        return member;
    }
    template <class T>
    bool Add(T&& value) {
        Place(json(std::forward<T>(value)));
        return true;
    }
    bool Open(json container) {
        // The parent's items do not move while a child is open: only the innermost grows.
        m_open.push_back(&Place(std::move(container)));
        return true;
    }
    bool Close() {
        m_open.pop_back();
        return true;
    }

    json& m_root;
    std::vector<json*> m_open;
    std::string m_key;
    std::size_t m_errorPosition = 0;
    std::string m_lastToken;
    int m_errorId = 0;
    std::string m_error;
};

// The parser's text without its "[json.exception...] " tag and its own "at line, column" part.
std::string Describe(std::string what) {
    if (!what.empty() && what.front() == '[') {
        if (const auto close = what.find("] "); close != std::string::npos) what.erase(0, close + 2);
    }
    if (what.rfind("parse error", 0) == 0) {
        if (const auto colon = what.find(": "); colon != std::string::npos) what.erase(0, colon + 2);
    }
    return what;
}

constexpr int kNumberOverflow = 406;

std::variant<json, ParseError> Parse(TextSource& source, std::string_view name) {
    CompactingReader reader(source);
    const auto failure = [&](std::uint64_t offset, const std::string& what) {
        return ParseError{std::string(name) + ":" + LineAndColumn(source, offset) + ": " + what};
    };
    // The parser takes a NUL byte for the end of the text, so one would cut the description short.
    const auto nulFailure = [&](const char* where) {
        return failure(*reader.firstNul(), "a NUL byte at offset " + std::to_string(*reader.firstNul()) + where +
                                               ", which JSON text cannot hold");
    };
    const auto readFailure = [&] { return ParseError{std::string(name) + ": cannot read: " + std::strerror(source.error())}; };
    try {
        json document;
        DocumentBuilder builder(document);
        const bool parsed = json::sax_parse(reader.begin(), CompactingReader::end(), &builder);
        if (source.error() != 0) return readFailure();
        if (parsed) {
            if (reader.firstNul()) return nulFailure(" after the JSON value");
            return document;
        }
        // The parser stands just past the token it failed on. An overflowing number is shown
        // where it begins, any other fault at the last character read.
        std::uint64_t index = builder.errorPosition();
        if (builder.errorId() == kNumberOverflow && builder.lastToken().size() <= index)
            index -= builder.lastToken().size();
        else if (index > 0)
            --index;
        const std::optional<std::uint64_t> offset = SourceOffset(source, index);
        if (!offset || source.error() != 0) return readFailure();
        if (offset == reader.firstNul()) return nulFailure("");
        return failure(*offset, Describe(builder.error()));
    } catch (const std::exception& caught) {  // only running out of memory
        return ParseError{std::string(name) + ": " + caught.what()};
    }
}

}  // namespace

std::variant<json, ParseError> ParseDescription(std::string_view text, std::string_view name) {
    MemoryText source(text);
    return Parse(source, name);
}

std::variant<json, ParseError> ReadDescriptionFile(const std::string& path) {
    auto opened = OpenForReading(path);
    if (auto* failure = std::get_if<ReadFailure>(&opened)) return ParseError{std::move(failure->message)};
    const OpenFile& file = std::get<OpenFile>(opened);
    if (file.size()) {  // read in pieces, again from the start to say where a fault is
        FileText source(file.fd());
        return Parse(source, path);
    }
    auto bytes = ReadWholeFile(file);
    if (auto* failure = std::get_if<ReadFailure>(&bytes)) return ParseError{std::move(failure->message)};
    return ParseDescription(std::get<FileBytes>(bytes).text(), path);
}

std::string SerializeTree(const json& tree) {
    const auto scalar = [](const json& value) {
        return value.dump(-1, ' ', false, json::error_handler_t::replace);
    };
    // One frame per open container: where its items are and how far the writing has come.
    struct Frame {
        const json* container;
        json::const_iterator next;
    };
    std::string out;
    std::vector<Frame> open;
    // Indentation stops growing at some depth, so that a pathologically deep tree costs linear space.
    constexpr std::size_t kDeepestIndent = 64;
    const auto indent = [&] { out.append(2 * std::min(open.size(), kDeepestIndent), ' '); };
    const auto write = [&](const json& value) {
        if (value.is_structured() && !value.empty()) {
            out += value.is_object() ? '{' : '[';
            open.push_back({&value, value.cbegin()});
        } else if (value.is_structured()) {
            out += value.is_object() ? "{}" : "[]";
        } else {
            out += scalar(value);
        }
    };
    write(tree);
    while (!open.empty()) {
        Frame& frame = open.back();
        if (frame.next == frame.container->cend()) {
            const bool object = frame.container->is_object();
            open.pop_back();
            out += '\n';
            indent();
            out += object ? '}' : ']';
            continue;
        }
        out += frame.next == frame.container->cbegin() ? "\n" : ",\n";
        indent();
        const auto item = frame.next++;  // `frame` may move when write opens a container
        if (frame.container->is_object()) out += scalar(json(item.key())) + ": ";
        write(*item);
    }
    out += '\n';
    return out;
}

bool WriteTreeFile(const std::string& path, const json& tree, std::string& error) {
    std::string text;
    try {
        text = SerializeTree(tree);
    } catch (const std::exception& failure) {
        error = path + ": cannot write: " + failure.what();
        return false;
    }
    if (const auto failure = WriteWholeFile(path, text)) {
        error = path + ": cannot write: " + *failure;
        return false;
    }
    return true;
}

}  // namespace tulvar_host
