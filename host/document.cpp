/*
 * Keeps a JSON document in a few flat stores: nodes in m_slots, records in m_containers that say
 * which run of slots belongs to an array or object, texts in m_strings and key names in one shared
 * string. Nodes refer to texts and containers by index, so the stores can move or be copied whole
 * without mending links. Reads by path go down from the root through Step; writes go through
 * Reach, which makes what is missing, while FromJson builds containers from the inside out.
 * Changes to the tree call Touch for a new generation. KeyRegistry is separate and numbers names
 * under a lock.
 */
#include "host/document.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>
#include <new>

#include <nlohmann/json.hpp>

#include "host/tree_path.h"

namespace tulvar_host {
namespace {

// Relaxed order is enough because only the uniqueness of the number matters, not the order of
// other memory accesses. Numbering starts at 1.
std::uint64_t NextGeneration() {
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

Document::Document() : m_generation(NextGeneration()) { m_root = MakeContainer(NodeKind::Object, nullptr, 0); }

Document::Document(const Document& other)
    : m_generation(NextGeneration()), m_root(other.m_root), m_slots(other.m_slots), m_containers(other.m_containers),
      m_strings(other.m_strings), m_keyText(other.m_keyText), m_keys(other.m_keys), m_keyTable(other.m_keyTable) {}

Document::Document(Document&& other) noexcept
    : m_generation(NextGeneration()), m_root(other.m_root), m_slots(std::move(other.m_slots)),
      m_containers(std::move(other.m_containers)), m_strings(std::move(other.m_strings)),
      m_keyText(std::move(other.m_keyText)), m_keys(std::move(other.m_keys)), m_keyTable(std::move(other.m_keyTable)) {
    other.m_root = Node();  // null: nothing of the old storage is left to reach
    other.Touch();
}

Document& Document::operator=(const Document& other) {
    // The copy is built in full before anything here is replaced, so running out of memory while
    // copying leaves this document as it was.
    if (this != &other) *this = Document(other);
    return *this;
}

Document& Document::operator=(Document&& other) noexcept {
    if (this != &other) {
        m_root = other.m_root;
        m_slots = std::move(other.m_slots);
        m_containers = std::move(other.m_containers);
        m_strings = std::move(other.m_strings);
        m_keyText = std::move(other.m_keyText);
        m_keys = std::move(other.m_keys);
        m_keyTable = std::move(other.m_keyTable);
        other.m_root = Node();
        // Both documents changed: nodes cached from either one now point into storage that has
        // moved or gone.
        other.Touch();
        Touch();
    }
    return *this;
}

void Document::Touch() { m_generation = NextGeneration(); }

std::uint32_t Document::Count(const Node& container) const {
    return container.isContainer() ? ContainerOf(container).count : 0;
}

const Node& Document::Item(const Node& container, std::uint32_t i) const { return Items(container)[i]; }

std::string_view Document::KeyName(std::uint32_t key) const {
    const KeySpan& span = m_keys[key];
    return {m_keyText.data() + span.offset, static_cast<std::size_t>(span.size)};
}

std::string_view Document::Text(const Node& string) const { return m_strings[string.bits]; }

const Node* Document::Member(const Node& object, std::string_view key) const {
    if (object.kind != NodeKind::Object) return nullptr;
    const Container& c = ContainerOf(object);
    const Node* items = m_slots.data() + c.first;
    if (c.count <= 8) {  // most objects of a description are points
        for (std::uint32_t i = 0; i < c.count; ++i)
            if (KeyName(items[i].key) == key) return items + i;
        return nullptr;
    }
    const std::uint32_t at = LowerBound(object, key);
    return at < c.count && KeyName(items[at].key) == key ? items + at : nullptr;
}

// Relies on the members being in byte order of their names, which MakeContainer and Reach keep up.
// Returns the count when the key sorts after the last member, so a caller that wants a match
// checks the range before it compares names.
std::uint32_t Document::LowerBound(const Node& object, std::string_view key) const {
    const Container& c = ContainerOf(object);
    const Node* items = m_slots.data() + c.first;
    std::uint32_t low = 0, high = c.count;
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        if (KeyName(items[middle].key) < key) low = middle + 1;
        else high = middle;
    }
    return low;
}

int Document::CompareKeys(std::uint32_t a, std::uint32_t b) const {
    return a == b ? 0 : KeyName(a).compare(KeyName(b));
}

// Gives null for a step of the wrong sort, such as an index into an object or a key below an
// array. The kind is tested before ContainerOf because the bits of a scalar are not a container
// id.
const Node* Document::Step(const Node& node, bool isIndex, std::string_view key, std::size_t index) const {
    if (!isIndex) return Member(node, key);
    if (node.kind != NodeKind::Array || index >= ContainerOf(node).count) return nullptr;
    return Items(node) + index;
}

const Node* Document::Find(std::string_view path) const {
    PathReader reader(path);
    PathStep step;
    const Node* node = &m_root;
    for (;;) {
        switch (reader.Read(step)) {
            case PathReader::Next::Step:
                node = Step(*node, step.isIndex, step.key, step.index);
                if (node == nullptr) return nullptr;
                break;
            case PathReader::Next::End: return node;
            case PathReader::Next::Malformed: return nullptr;
        }
    }
}

// Linear probing. The table size is a power of two, so a mask does the work of a modulo, and
// InternKey keeps at least half the entries free, so the search for an unknown name meets a 0 and
// ends. Entries hold id + 1 because id 0 is a real key.
std::uint32_t Document::FindKey(std::string_view name) const {
    if (m_keyTable.empty()) return kNoKey;
    const std::size_t mask = m_keyTable.size() - 1;
    for (std::size_t at = std::hash<std::string_view>{}(name) & mask;; at = (at + 1) & mask) {
        const std::uint32_t entry = m_keyTable[at];
        if (entry == 0) return kNoKey;
        if (KeyName(entry - 1) == name) return entry - 1;
    }
}

std::uint32_t Document::InternKey(std::string_view name) {
    if (const std::uint32_t known = FindKey(name); known != kNoKey) return known;
    if (m_keys.size() >= kNoKey - 1) throw std::bad_alloc();
    // Grows before the table would be more than half full: 32 keys fill exactly half of 64
    // entries, and the 33rd gives 66 > 64 and a table of 128. The ids are placed anew because the
    // mask has changed.
    if (2 * (m_keys.size() + 1) > m_keyTable.size()) {
        std::vector<std::uint32_t> table(std::max<std::size_t>(64, 2 * m_keyTable.size()), 0);
        const std::size_t mask = table.size() - 1;
        for (std::uint32_t id = 0; id < m_keys.size(); ++id) {
            std::size_t at = std::hash<std::string_view>{}(KeyName(id)) & mask;
            while (table[at] != 0) at = (at + 1) & mask;
            table[at] = id + 1;
        }
        m_keyTable = std::move(table);
    }
    const auto id = static_cast<std::uint32_t>(m_keys.size());
    // The span starts at the old end of m_keyText and is kept as an offset, because append may
    // move the text.
    m_keys.push_back({m_keyText.size(), name.size()});
    m_keyText.append(name);
    const std::size_t mask = m_keyTable.size() - 1;
    std::size_t at = std::hash<std::string_view>{}(name) & mask;
    while (m_keyTable[at] != 0) at = (at + 1) & mask;
    m_keyTable[at] = id + 1;
    return id;
}

Node Document::MakeString(std::string_view text) {
    Node node;
    node.kind = NodeKind::String;
    node.bits = m_strings.size();
    m_strings.emplace_back(text);
    return node;
}

// The record starts with count 0; the caller fills the slots and sets the count. Appending can
// move m_slots and m_containers, so pointers and references into either must be fetched again
// afterwards.
std::uint32_t Document::NewContainer(std::uint32_t capacity) {
    if (m_containers.size() >= UINT32_MAX) throw std::bad_alloc();
    const auto id = static_cast<std::uint32_t>(m_containers.size());
    const std::uint64_t first = m_slots.size();
    m_slots.Append(capacity);
    m_containers.push_back({first, 0, capacity});
    return id;
}

Node Document::MakeContainer(NodeKind kind, Node* items, std::size_t count) {
    if (kind == NodeKind::Object && count > 1) {
        const auto before = [&](const Node& a, const Node& b) { return CompareKeys(a.key, b.key) < 0; };
        const auto notAfter = [&](const Node& a, const Node& b) { return CompareKeys(a.key, b.key) <= 0; };
        if (!std::is_sorted(items, items + count, notAfter) || std::adjacent_find(items, items + count, [](const Node& a, const Node& b) { return a.key == b.key; }) != items + count) {
            if (count <= 16) {
                // Most objects are a few keys: sorted in place, without the buffer of a merge.
                for (std::size_t i = 1; i < count; ++i) {
                    const Node item = items[i];
                    std::size_t j = i;
                    // An item moves only past strictly greater names, so repeated names keep the
                    // order they came in, which the loop below needs to find the last one.
                    for (; j > 0 && before(item, items[j - 1]); --j) items[j] = items[j - 1];
                    items[j] = item;
                }
            } else {
                std::stable_sort(items, items + count, before);
            }
            // Of repeated names the last one stays, as when a parser assigns member by member.
            std::size_t kept = 0;
            // Repeated names are neighbours by now, so an item is dropped when the next has the
            // same key: b=1, a=2, b=3 is sorted to a=2, b=1, b=3 and leaves a=2, b=3.
            for (std::size_t i = 0; i < count; ++i) {
                if (i + 1 < count && items[i + 1].key == items[i].key) continue;
                items[kept++] = items[i];
            }
            count = kept;
        }
    }
    if (count > UINT32_MAX) throw std::bad_alloc();
    const std::uint32_t id = NewContainer(static_cast<std::uint32_t>(count));
    Container& c = m_containers[id];
    if (count != 0) std::copy(items, items + count, m_slots.data() + c.first);
    c.count = static_cast<std::uint32_t>(count);
    Node node;
    node.kind = kind;
    node.bits = id;
    return node;
}

void Document::SetRoot(Node root) {
    Touch();
    root.key = 0;
    m_root = root;
}

void Document::Assign(Node& slot, Node value) {
    Touch();
    // Builders such as MakeString return key 0, which is also the id of the first interned name,
    // so without this line an object member could change its name.
    value.key = slot.key;
    slot = value;
}

Node& Document::Insert(std::uint64_t container, std::uint32_t position) {
    Container& c = m_containers[container];
    if (c.count == c.capacity) {
        if (c.capacity == UINT32_MAX) throw std::bad_alloc();
        // A full container of 3 goes to 4 and one of 5 to 10; above half the 32-bit range the
        // capacity goes straight to the maximum instead of wrapping.
        const std::uint32_t capacity = c.capacity < 4 ? 4 : c.capacity > UINT32_MAX / 2 ? UINT32_MAX : 2 * c.capacity;
        if (c.first + c.capacity == m_slots.size()) {  // the last container grows where it is
            m_slots.Append(capacity - c.capacity);
        } else {
            // The new start is kept as a number, and both ends of the copy are worked out from
            // data() after Append, since the store may have moved. The old run stays in m_slots
            // unused.
            const std::uint64_t first = m_slots.size();
            m_slots.Append(capacity);
            std::copy(m_slots.data() + c.first, m_slots.data() + c.first + c.count, m_slots.data() + first);
            c.first = first;
        }
        c.capacity = capacity;
    }
    Node* items = m_slots.data() + c.first;
    std::copy_backward(items + position, items + c.count, items + c.count + 1);
    ++c.count;
    items[position] = Node();
    return items[position];
}

// Works in three phases: follow the steps that exist, check the remainder, then build it. With
// scalarOnly, a container already at the end of the path is refused, which keeps SetScalar and
// SetString from replacing a whole subtree.
Node* Document::Reach(std::string_view path, bool scalarOnly) {
    PathReader reader(path);
    PathStep step;
    Node* node = &m_root;
    for (;;) {
        const PathReader::Next next = reader.Read(step);
        if (next == PathReader::Next::Malformed) return nullptr;
        if (next == PathReader::Next::End) return scalarOnly && node->isContainer() ? nullptr : node;
        if (Node* child = const_cast<Node*>(Step(*node, step.isIndex, step.key, step.index))) {
            node = child;
            continue;
        }
        break;
    }
    // The rest of the path is new: check all of it before anything changes. An existing value
    // is never turned into another kind to make room for the path.
    if (step.isIndex ? node->kind != NodeKind::Array || step.index != ContainerOf(*node).count
                     : node->kind != NodeKind::Object)
        return nullptr;
    std::vector<PathStep> rest{step};
    for (;;) {
        const PathReader::Next next = reader.Read(step);
        if (next == PathReader::Next::Malformed) return nullptr;
        if (next == PathReader::Next::End) break;
        // An array made here starts empty, so 0 is the one index that can come next: DATA[0].X can
        // be made from nothing, DATA[1].X cannot.
        if (step.isIndex && step.index != 0) return nullptr;
        rest.push_back(step);
    }
    Touch();
    std::uint64_t container = node->bits;
    // Each round adds one step to the container made by the round before. For DATA[0].X in an
    // empty object, DATA is added as an array, then item 0 as an object, then X as a null, whose
    // slot is returned.
    for (std::size_t i = 0;; ++i) {
        const PathStep& made = rest[i];
        std::uint32_t position = 0, key = 0;
        Node object;
        object.kind = NodeKind::Object;
        object.bits = container;
        if (made.isIndex) {
            position = m_containers[container].count;
        } else {
            key = InternKey(made.key);
            position = LowerBound(object, made.key);
        }
        Insert(container, position).key = key;
        const auto slot = [&] { return m_slots.data() + m_containers[container].first + position; };
        if (i + 1 == rest.size()) return slot();
        const std::uint32_t inner = NewContainer(4);  // moves the slots
        slot()->kind = rest[i + 1].isIndex ? NodeKind::Array : NodeKind::Object;
        slot()->bits = inner;
        container = inner;
    }
}

Node* Document::Make(std::string_view path) { return Reach(path, false); }

bool Document::SetScalar(std::string_view path, Node value) {
    Node* slot = Reach(path, true);
    if (slot == nullptr) return false;
    Assign(*slot, value);
    return true;
}

bool Document::SetString(std::string_view path, std::string_view text) {
    Node* slot = Reach(path, true);
    if (slot == nullptr) return false;
    // Writing over a string reuses its entry, so repeated writes to one path do not add to
    // m_strings. The node itself stays the same, so Touch is what tells readers that the text
    // changed.
    if (slot->kind == NodeKind::String) {
        Touch();
        m_strings[slot->bits].assign(text);
        return true;
    }
    Assign(*slot, MakeString(text));  // a new text leaves the slots where they are
    return true;
}

bool Document::Remove(std::string_view path) {
    const auto steps = ParsePath(path);
    if (!steps) return false;
    const Node* parent = &m_root;
    for (std::size_t i = 0; i + 1 < steps->size(); ++i) {
        const PathStep& step = (*steps)[i];
        parent = Step(*parent, step.isIndex, step.key, step.index);
        if (parent == nullptr) return false;
    }
    const PathStep& last = steps->back();
    const Node* item = Step(*parent, last.isIndex, last.key, last.index);
    if (item == nullptr) return false;
    Container& c = ContainerOf(*parent);
    Node* items = m_slots.data() + c.first;
    const auto position = static_cast<std::uint32_t>(item - items);
    // Later items move down by one: removing DATA[1] makes the old DATA[2] the new DATA[1], and
    // object members stay sorted. The capacity is kept for a later Insert, and texts or containers
    // below the removed item stay in their stores.
    std::copy(items + position + 1, items + c.count, items + position);
    --c.count;
    Touch();
    return true;
}

nlohmann::json Document::ToJson() const { return ToJson(m_root); }

nlohmann::json Document::ToJson(const Node& node) const {
    using nlohmann::json;
    const auto scalar = [&](const Node& n) -> json {
        switch (n.kind) {
            case NodeKind::Null: return nullptr;
            case NodeKind::Bool: return n.boolean();
            case NodeKind::Int: return n.integer();
            case NodeKind::Unsigned: return n.bits;
            case NodeKind::Double: return n.number();
            case NodeKind::String: return std::string(Text(n));
            case NodeKind::Array: return json::array();
            case NodeKind::Object: return json::object();
        }
        return nullptr;
    };
    // Without recursion: a description may nest as deep as it likes.
    struct Frame {
        const Node* container;
        std::uint32_t next;
        json* out;
    };
    json result = scalar(node);
    std::vector<Frame> open;
    if (node.isContainer()) open.push_back({&node, 0, &result});
    while (!open.empty()) {
        Frame& frame = open.back();
        if (frame.next == Count(*frame.container)) {
            open.pop_back();
            continue;
        }
        const Node& item = Item(*frame.container, frame.next++);
        json* out = frame.out;
        json* placed = nullptr;
        if (frame.container->kind == NodeKind::Array) {
            out->push_back(scalar(item));
            // This pointer holds until the parent array gets its next item. By then the child's
            // frame has been finished and popped, because the newest frame is worked off first.
            placed = &out->back();
        } else {
            placed = &((*out)[std::string(KeyName(item.key))] = scalar(item));
        }
        if (item.isContainer()) open.push_back({&item, 0, placed});
    }
    return result;
}

std::optional<nlohmann::json> Document::JsonAt(std::string_view path) const {
    const Node* node = Find(path);
    if (node == nullptr) return std::nullopt;
    return ToJson(*node);
}

Document Document::FromJson(const nlohmann::json& value) {
    using nlohmann::json;
    Document document;
    const auto scalar = [&](const json& v) -> Node {
        switch (v.type()) {
            case json::value_t::boolean: return Node::Bool(v.get<bool>());
            case json::value_t::number_integer: return Node::Int(v.get<std::int64_t>());
            case json::value_t::number_unsigned: {
                const auto u = v.get<std::uint64_t>();
                // The nlohmann::json parser marks non-negative integers as unsigned. Those up to
                // INT64_MAX become Int here, so 1200 and -1200 have the same kind and Unsigned is
                // left for larger values.
                return u > static_cast<std::uint64_t>(INT64_MAX) ? Node::Unsigned(u) : Node::Int(static_cast<std::int64_t>(u));
            }
            case json::value_t::number_float: return Node::Double(v.get<double>());
            case json::value_t::string: return document.MakeString(v.get_ref<const std::string&>());
            default: return Node();
        }
    };
    struct Frame {
        const json* container;
        json::const_iterator next;
        std::vector<Node> items;
    };
    if (!value.is_structured()) {
        document.SetRoot(scalar(value));
        return document;
    }
    std::vector<Frame> open;
    open.push_back({&value, value.cbegin(), {}});
    Node done;
    while (!open.empty()) {
        Frame& frame = open.back();
        if (frame.next == frame.container->cend()) {
            const NodeKind kind = frame.container->is_object() ? NodeKind::Object : NodeKind::Array;
            // Nested containers are complete before their parent is made, so the parent's items
            // can be placed side by side in one run of the exact size.
            Node made = document.MakeContainer(kind, frame.items.data(), frame.items.size());
            open.pop_back();
            if (open.empty()) {
                done = made;
                break;
            }
            // The parent's iterator still stands on this child, so the key is read before the
            // iterator moves on. Array items take key 0, which is not looked up for them.
            made.key = open.back().container->is_object() ? document.InternKey(open.back().next.key()) : 0;
            ++open.back().next;
            open.back().items.push_back(made);
            continue;
        }
        const json& item = *frame.next;
        if (item.is_structured()) {
            open.push_back({&item, item.cbegin(), {}});  // `frame` may move
            continue;
        }
        Node made = scalar(item);
        if (frame.container->is_object()) made.key = document.InternKey(frame.next.key());
        frame.items.push_back(made);
        ++frame.next;
    }
    document.SetRoot(done);
    return document;
}

int KeyRegistry::getKeyId(std::string_view name) {
    std::lock_guard guard(m_lock);
    if (auto found = m_ids.find(name); found != m_ids.end()) return found->second;
    if (m_names.size() >= static_cast<std::size_t>(INT_MAX)) return 0;
    // The map's key is a view of the stored string, not of the argument, whose text may be gone
    // after the call. Ids are positions plus 1, which leaves 0 to mean that no id could be given.
    const std::string& stored = m_names.emplace_back(name);
    const int id = static_cast<int>(m_names.size());
    m_ids.emplace(std::string_view(stored), id);
    return id;
}

const char* KeyRegistry::getKeyName(int id) const {
    std::lock_guard guard(m_lock);
    if (id < 1 || static_cast<std::size_t>(id) > m_names.size()) return nullptr;
    return m_names[static_cast<std::size_t>(id) - 1].c_str();
}

}  // namespace tulvar_host
