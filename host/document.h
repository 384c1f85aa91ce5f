// What all host objects of one session share: the data tree, the key names, the version texts
// and what the plug-in told the host.
#pragma once

#include <bit>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/mapped_array.h"

namespace tulvar_host {

enum class NodeKind : std::uint8_t { Null, Bool, Int, Unsigned, Double, String, Array, Object };

// One value of the tree in 16 bytes: a scalar, or the index of its text or its container. An
// object member carries its name's id.
struct Node {
    std::uint64_t bits = 0;
    std::uint32_t key = 0;
    NodeKind kind = NodeKind::Null;

    static Node Bool(bool value) { return {value ? 1u : 0u, 0, NodeKind::Bool}; }
    static Node Int(std::int64_t value) { return {std::bit_cast<std::uint64_t>(value), 0, NodeKind::Int}; }
    static Node Unsigned(std::uint64_t value) { return {value, 0, NodeKind::Unsigned}; }  // above INT64_MAX
    static Node Double(double value) { return {std::bit_cast<std::uint64_t>(value), 0, NodeKind::Double}; }

    bool boolean() const { return bits != 0; }
    std::int64_t integer() const { return std::bit_cast<std::int64_t>(bits); }
    double number() const { return std::bit_cast<double>(bits); }
    bool isContainer() const { return kind == NodeKind::Array || kind == NodeKind::Object; }
};
static_assert(sizeof(Node) == 16);

// The JSON document as a tree: objects are keys (kept in the byte order of their names, as they
// are written back), array items are KEY[i]. Containers keep their items side by side in one
// growing store, so a point {"X": 1, "Y": 2} costs a container record and two nodes.
//
// A Node pointer or reference stays valid until the document next changes.
class Document {
public:
    Document();  // an empty object
    Document(const Document& other);
    Document(Document&& other) noexcept;
    Document& operator=(const Document& other);
    Document& operator=(Document&& other) noexcept;
    ~Document() = default;

    // Changes with every change of the document, and differs between documents, so a reader can
    // keep what it found for as long as the value stays the same.
    std::uint64_t generation() const { return m_generation; }

    const Node& root() const { return m_root; }
    std::uint32_t Count(const Node& container) const;  // 0 for a scalar
    const Node& Item(const Node& container, std::uint32_t i) const;
    const Node* Member(const Node& object, std::string_view key) const;  // null when absent
    std::string_view KeyName(std::uint32_t key) const;
    std::string_view Text(const Node& string) const;

    // The node at the path, or null when absent or the path is malformed.
    const Node* Find(std::string_view path) const;
    // One step down from `node`, or null.
    const Node* Step(const Node& node, bool isIndex, std::string_view key, std::size_t index) const;

    // The node at the path, made when missing: the missing keys become objects or arrays as the
    // path needs. A value already on the way keeps its kind: a key below anything but an object,
    // or an index below anything but an array (null included), fails. An index may name an
    // existing item or the one just past the end. A failure changes nothing. Null when malformed
    // or failing.
    Node* Make(std::string_view path);
    // Stores a scalar at the path as Make would reach it, but never over an object or an array.
    bool SetScalar(std::string_view path, Node value);
    bool SetString(std::string_view path, std::string_view text);
    // Removes the object member or array item at the path; false when there is none.
    bool Remove(std::string_view path);

    // Builders for a node that the caller then puts into place.
    Node MakeString(std::string_view text);
    std::uint32_t InternKey(std::string_view name);
    // A container of these items (an object's: sorted by name, the last of repeated names kept).
    Node MakeContainer(NodeKind kind, Node* items, std::size_t count);
    void SetRoot(Node root);
    // Stores `value` in the slot that Make returned; the slot keeps its name.
    void Assign(Node& slot, Node value);

    Document& operator=(const nlohmann::json& value) { return *this = FromJson(value); }
    nlohmann::json ToJson() const;
    nlohmann::json ToJson(const Node& node) const;
    std::optional<nlohmann::json> JsonAt(std::string_view path) const;  // nullopt when absent
    static Document FromJson(const nlohmann::json& value);

private:
    struct Container {
        std::uint64_t first = 0;
        std::uint32_t count = 0, capacity = 0;
    };
    struct KeySpan {
        std::uint64_t offset;
        std::uint64_t size;
    };

    void Touch();
    Container& ContainerOf(const Node& node) { return m_containers[node.bits]; }
    const Container& ContainerOf(const Node& node) const { return m_containers[node.bits]; }
    Node* Items(const Node& node) { return m_slots.data() + ContainerOf(node).first; }
    const Node* Items(const Node& node) const { return m_slots.data() + ContainerOf(node).first; }
    std::uint32_t NewContainer(std::uint32_t capacity);
    // Room for one more item at `position`; returns the new item.
    Node& Insert(std::uint64_t container, std::uint32_t position);
    // Where `key` is or would go in an object.
    std::uint32_t LowerBound(const Node& object, std::string_view key) const;
    int CompareKeys(std::uint32_t a, std::uint32_t b) const;
    Node* Reach(std::string_view path, bool scalarOnly);
    std::uint32_t FindKey(std::string_view name) const;  // kNoKey when unknown

    static constexpr std::uint32_t kNoKey = 0xFFFFFFFFu;

    std::uint64_t m_generation;
    Node m_root;
    MappedArray<Node> m_slots;
    MappedArray<Container> m_containers;
    std::vector<std::string> m_strings;
    std::string m_keyText;          // every name once, side by side
    std::vector<KeySpan> m_keys;    // by id
    std::vector<std::uint32_t> m_keyTable;  // open addressing over ids + 1, 0 free
};

// Integer ids for names. Ids start at 1 and never change for a name; a name's text stays valid
// as long as the registry, since plug-ins keep the pointers that getKeyName hands out.
struct KeyRegistry {
    int getKeyId(std::string_view name);
    const char* getKeyName(int id) const;  // null when unknown

private:
    mutable std::mutex m_lock;
    std::deque<std::string> m_names;  // a deque never moves its elements
    std::unordered_map<std::string_view, int> m_ids;
};

struct HostSession {
    Document tree;
    KeyRegistry keys;
    std::u16string contextVersion = u"1.01", dataTreeVersion = u"1.0", valueFactoryVersion = u"1.0";
    std::string outputBase;                        // makeFileName: outputBase + "." + extension
    std::vector<std::string> registeredFunctions;  // names given to registerFunction, in order
    std::vector<std::string> messages;             // texts given to reportMessage
    bool echoMessages = true;                      // also print them to stderr, as a command does
    bool fatalNotified = false;                    // set by notifyFatalError
};

}  // namespace tulvar_host
