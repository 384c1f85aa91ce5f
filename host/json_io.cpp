#include "host/json_io.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <vector>

#include "host/json_input.h"
#include "host/json_reader.h"
#include "host/truncation_guard.h"
#include "host/whole_file.h"

namespace tulvar_host {

using nlohmann::json;

namespace {

// Builds the document without recursion, keeping the parser's error and where it happened.
class DocumentBuilder final : public nlohmann::json_sax<json> {
public:
    // Without a root it only checks the text.
    explicit DocumentBuilder(json* root) : m_root(root) {}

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
        if (m_open.empty()) return *m_root = std::move(value);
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
        if (m_root != nullptr) Place(json(std::forward<T>(value)));
        return true;
    }
    bool Open(json container) {
        // The parent's items do not move while a child is open: only the innermost grows.
        if (m_root != nullptr) m_open.push_back(&Place(std::move(container)));
        return true;
    }
    bool Close() {
        if (m_root != nullptr) m_open.pop_back();
        return true;
    }

    json* m_root;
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

// The reference parser: slow, but it says what is wrong and where. With `build` it makes the
// document, for a text that the fast reader refused but the reference takes.
std::variant<Document, ParseError> ParseWithReference(TextSource& source, std::string_view name, bool build) {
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
        DocumentBuilder builder(build ? &document : nullptr);
        const bool parsed = json::sax_parse(reader.begin(), CompactingReader::end(), &builder);
        if (source.error() != 0) return readFailure();
        if (parsed) {
            if (reader.firstNul()) return nulFailure(" after the JSON value");
            if (!build) {
                if (!source.Rewind()) return readFailure();
                return ParseWithReference(source, name, true);
            }
            return Document::FromJson(document);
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

// The text of a regular file in memory without a copy, its pages let go once read. A file cut
// short meanwhile reads as zeros from its new end on, and tells that it changed.
class MappedText final : public ReadProgress, public TextSource {
public:
    MappedText(int fd, std::size_t size) : m_fd(fd), m_size(size) {
        if (size == 0) return;
        void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped == MAP_FAILED) {
            m_size = 0;
            return;
        }
        m_data = static_cast<char*>(mapped);
        m_guard.emplace(m_data, m_size);
    }
    MappedText(const MappedText&) = delete;
    MappedText& operator=(const MappedText&) = delete;
    ~MappedText() override {
        m_guard.reset();
        if (m_data != nullptr) ::munmap(m_data, m_size);
    }
    bool mapped(std::size_t size) const { return size == 0 || m_data != nullptr; }
    std::string_view text() const { return {m_data, m_size}; }
    // Cut short inside a page, the file reads as zeros up to the page's end without a fault.
    bool changed() const {
        struct stat now = {};
        return (m_guard && m_guard->truncated()) || ::fstat(m_fd, &now) != 0 ||
               static_cast<std::uint64_t>(now.st_size) != m_size;
    }
    void Behind(std::size_t offset) override {
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t end = offset / page * page;
        if (end > m_dropped) ::madvise(m_data + m_dropped, end - m_dropped, MADV_DONTNEED);
        m_dropped = std::max(m_dropped, end);
    }
    // A walk over the text again, in pieces, each let go when the next is asked for.
    std::string_view Next() override {
        Behind(m_next);
        const std::size_t piece = std::min(kPiece, m_size - m_next);
        const std::string_view text(m_data + m_next, piece);
        m_next += piece;
        return text;
    }
    bool Rewind() override {
        m_next = 0;
        m_dropped = 0;
        return true;
    }

private:
    static constexpr std::size_t kPiece = std::size_t{32} << 20;
    int m_fd;
    char* m_data = nullptr;
    std::size_t m_size;
    std::size_t m_dropped = 0;
    std::size_t m_next = 0;
    std::optional<TruncationGuard> m_guard;
};

// `mapped`, when the text is a mapped file's.
std::variant<Document, ParseError> ReadFast(std::string_view text, MappedText* mapped, TextSource& reference,
                                            std::string_view name) {
    const auto changedError = [&] { return ParseError{std::string(name) + ": the file changed while it was read"}; };
    try {
        Document document;
        Node root;
        bool onlyBlanks = false;
        const bool read = ReadJson(text, document, root, mapped, &onlyBlanks);
        if (mapped != nullptr && mapped->changed()) return changedError();
        if (read) {
            document.SetRoot(root);
            return document;
        }
        // Worded as the reference parser words it, at the text's end, without its slow passes.
        if (onlyBlanks) {
            MemoryText inMemory(text);
            TextSource& blanks = mapped != nullptr ? static_cast<TextSource&>(*mapped) : inMemory;
            return ParseError{std::string(name) + ":" + LineAndColumn(blanks, text.size()) +
                              ": syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"};
        }
    } catch (const std::bad_alloc&) {
        if (mapped != nullptr && mapped->changed()) return changedError();
        // the reference parser says so, or finds the fault that came first
    }
    return ParseWithReference(reference, name, false);
}

}  // namespace

std::variant<Document, ParseError> ParseDescription(std::string_view text, std::string_view name) {
    MemoryText source(text);
    return ReadFast(text, nullptr, source, name);
}

static std::variant<Document, ParseError> ReadNamed(const std::string& path, std::string_view name,
                                                    const std::function<void()>& whileMapped = {}) {
    auto opened = OpenForReading(path);
    if (auto* failure = std::get_if<ReadFailure>(&opened)) return ParseError{std::move(failure->message)};
    const OpenFile& file = std::get<OpenFile>(opened);
    if (file.size()) {
        const auto size = static_cast<std::size_t>(*file.size());
        FileText source(file.fd());
        MappedText mapped(file.fd(), size);
        if (mapped.mapped(size)) {
            if (whileMapped) whileMapped();
            return ReadFast(mapped.text(), &mapped, source, name);
        }
        return ParseWithReference(source, name, false);
    }
    auto bytes = ReadWholeFile(file);
    if (auto* failure = std::get_if<ReadFailure>(&bytes)) return ParseError{std::move(failure->message)};
    return ParseDescription(std::get<FileBytes>(bytes).text(), name);
}

std::variant<Document, ParseError> ReadDescriptionFile(const std::string& path) { return ReadNamed(path, path); }

std::variant<Document, ParseError> ReadDescriptionFile(const std::string& path, const std::function<void()>& whileMapped) {
    return ReadNamed(path, path, whileMapped);
}

std::variant<Document, ParseError> ReadDescriptionInput() { return ReadNamed("/dev/stdin", "standard input"); }

std::string SerializeTree(const Document& tree, const Node& node) {
    std::string out;
    std::vector<std::string> keys;  // each name escaped once, by id
    const auto key = [&](std::uint32_t id) -> const std::string& {
        if (id >= keys.size()) keys.resize(id + 1);
        std::string& escaped = keys[id];
        if (escaped.empty())
            escaped = json(std::string(tree.KeyName(id))).dump(-1, ' ', false, json::error_handler_t::replace) + ": ";
        return escaped;
    };
    // As the reference library writes them: the shortest text that reads back the same double.
    const auto scalar = [&](const Node& value) {
        char number[64];
        switch (value.kind) {
            case NodeKind::Null: out += "null"; return;
            case NodeKind::Bool: out += value.boolean() ? "true" : "false"; return;
            case NodeKind::Int: out.append(number, std::to_chars(number, number + sizeof number, value.integer()).ptr); return;
            case NodeKind::Unsigned: out.append(number, std::to_chars(number, number + sizeof number, value.bits).ptr); return;
            case NodeKind::Double:
                if (!std::isfinite(value.number())) out += "null";
                else out.append(number, nlohmann::detail::to_chars(number, number + sizeof number, value.number()));
                return;
            case NodeKind::String:
                out += json(std::string(tree.Text(value))).dump(-1, ' ', false, json::error_handler_t::replace);
                return;
            case NodeKind::Array:
            case NodeKind::Object: return;
        }
    };
    // One frame per open container: where the writing has come to.
    struct Frame {
        const Node* container;
        std::uint32_t next;
    };
    std::vector<Frame> open;
    // Indentation stops growing at some depth, so that a pathologically deep tree costs linear space.
    constexpr std::size_t kDeepestIndent = 64;
    const auto indent = [&] { out.append(2 * std::min(open.size(), kDeepestIndent), ' '); };
    const auto write = [&](const Node& value) {
        const bool object = value.kind == NodeKind::Object;
        if (value.isContainer() && tree.Count(value) != 0) {
            out += object ? '{' : '[';
            open.push_back({&value, 0});
        } else if (value.isContainer()) {
            out += object ? "{}" : "[]";
        } else {
            scalar(value);
        }
    };
    write(node);
    while (!open.empty()) {
        Frame& frame = open.back();
        if (frame.next == tree.Count(*frame.container)) {
            const bool object = frame.container->kind == NodeKind::Object;
            open.pop_back();
            out += '\n';
            indent();
            out += object ? '}' : ']';
            continue;
        }
        out += frame.next == 0 ? "\n" : ",\n";
        indent();
        const Node& item = tree.Item(*frame.container, frame.next++);  // `frame` may move when write opens a container
        if (frame.container->kind == NodeKind::Object) out += key(item.key);
        write(item);
    }
    out += '\n';
    return out;
}

std::string SerializeTree(const Document& tree) { return SerializeTree(tree, tree.root()); }

std::string SerializeTree(const json& tree) {
    const Document document = Document::FromJson(tree);
    return SerializeTree(document);
}

bool WriteTreeFile(const std::string& path, const Document& tree, std::string& error) {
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
