/*
 * Answers two kinds of question about a session's tree: what one path holds, and which members lie
 * below a prefix. For the first, DescribeHeld copies what matters of a node into a HeldValue,
 * which Fits and HeldPhrase then judge and word without going back to the tree. For the second,
 * the recursive Walk shows members to a visitor, whose answers decide how deep it goes. One shape
 * string and one WalkPath serve the whole recursion, so each level must leave both as it found
 * them.
 */
#include "host/description_walk.h"

#include <charconv>
#include <climits>
#include <cmath>

#include "host/json_io.h"
#include "host/tree_path.h"

namespace tulvar_host {
namespace {

using nlohmann::json;

constexpr std::size_t kShownCharacters = 40;

HeldKind KindOf(const Node& node) {
    switch (node.kind) {
        case NodeKind::Null: return HeldKind::Null;
        case NodeKind::Bool: return HeldKind::Bool;
        case NodeKind::Int:
        case NodeKind::Unsigned: return HeldKind::Integer;
        case NodeKind::Double: return HeldKind::Number;
        case NodeKind::String: return HeldKind::String;
        case NodeKind::Array: return HeldKind::Array;
        case NodeKind::Object: return HeldKind::Object;
    }
    return HeldKind::Null;
}

// An Unsigned node holds a value above INT64_MAX, so testing the kind first rules it out. A Double
// such as 800.0 does not fit either, although its value is whole.
bool FitsInt(const Node& node) {
    return node.kind == NodeKind::Int && node.integer() >= INT_MIN && node.integer() <= INT_MAX;
}

std::string Shown(const json& node) {
    // The replace handler writes U+FFFD for bytes that are not valid UTF-8; the default handler
    // would throw.
    std::string text = node.dump(-1, ' ', false, json::error_handler_t::replace);
    // The limit counts bytes of the JSON text, with 2 added for the quotes: 40 plain letters stay
    // whole, while 50 give 52 bytes and are cut to the opening quote and 39 letters before the
    // dots.
    if (node.is_string() && text.size() > kShownCharacters + 2) {
        // Cut at a character boundary, inside the quotes.
        std::size_t cut = kShownCharacters;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text = text.substr(0, cut) + "...\"";
    }
    return text;
}

// The same keys holding the same kinds of value, in the same order.
bool SameMembers(const Document& tree, const Node& a, const Node& b) {
    // Comparing position by position is enough because objects keep their members sorted by name.
    // Values and nested content are not compared.
    const std::uint32_t count = tree.Count(a);
    if (tree.Count(b) != count) return false;
    for (std::uint32_t m = 0; m < count; ++m) {
        const Node& x = tree.Item(a, m);
        const Node& y = tree.Item(b, m);
        if (x.key != y.key || x.kind != y.kind) return false;
    }
    return true;
}

// True when the visitor looked inside any member.
bool Walk(const Document& tree, const Node& object, std::string& shape, WalkPath& path, DescriptionVisitor& visitor) {
    const std::size_t shapeSize = shape.size();
    bool inside = false;
    for (std::uint32_t m = 0; m < tree.Count(object); ++m) {
        const Node& value = tree.Item(object, m);
        const std::string_view key = tree.KeyName(value.key);
        if (!visitor.Member(shape, path, key, KindOf(value))) continue;
        inside = true;
        if (shapeSize > 0) shape += '.';
        shape += key;
        // The path keeps a view of the key, so the tree must not change during the walk.
        path.PushKey(key);
        if (value.kind == NodeKind::Object) {
            Walk(tree, value, shape, path, visitor);
        } else if (value.kind == NodeKind::Array) {
            shape += "[]";
            // The points of a curve repeat one another: a million of them ask the visitor once.
            const Node* passedOver = nullptr;  // the last item that had nothing to tell
            for (std::uint32_t i = 0; i < tree.Count(value); ++i) {
                const Node& item = tree.Item(value, i);
                // If the visitor has nothing to tell about points of kinds {Int, Int}, {Int, Int}
                // and {Double, Int}, the first is shown, the second skipped and the third shown
                // again. The skip comes before PushIndex, so the path stays balanced.
                if (item.kind == NodeKind::Object && passedOver != nullptr && SameMembers(tree, *passedOver, item))
                    continue;
                path.PushIndex(i);
                if (item.kind == NodeKind::Object) {
                    const std::size_t findings = visitor.Findings();
                    const bool looked = Walk(tree, item, shape, path, visitor);
                    // An item that was looked into or gave a finding must not stand for later
                    // ones: their nested content may differ, and a finding in them needs its own
                    // path.
                    passedOver = !looked && visitor.Findings() == findings ? &item : nullptr;
                } else {
                    visitor.OtherItem(shape, path, KindOf(item));
                }
                path.Pop();
            }
        }
        path.Pop();
        shape.resize(shapeSize);
    }
    return inside;
}

}  // namespace

std::string WalkPath::Text() const {
    std::string text;
    for (const Step& step : m_steps) {
        if (step.isIndex) {
            text.append("[").append(std::to_string(step.index)).append("]");
        } else {
            if (!text.empty()) text += '.';
            text.append(step.key);
        }
    }
    return text;
}

HeldValue DescribeHeld(const HostSession& session, std::string_view path) {
    HeldValue held;
    const Node* node = session.tree.Find(path);
    if (node == nullptr) return held;
    held.kind = KindOf(*node);
    held.fitsInt = FitsInt(*node);
    if (node->kind == NodeKind::Array) held.size = session.tree.Count(*node);
    // Containers get no text, so a large array is not written out just to be described.
    if (!node->isContainer()) held.text = Shown(session.tree.ToJson(*node));
    return held;
}

std::optional<std::string> HeldString(const HostSession& session, std::string_view path) {
    const Node* node = session.tree.Find(path);
    if (node == nullptr || node->kind != NodeKind::String) return std::nullopt;
    return std::string(session.tree.Text(*node));
}

bool Fits(const HeldValue& value, Access access) {
    switch (access) {
        case Access::Bool: return value.kind == HeldKind::Bool;
        case Access::Double: return value.kind == HeldKind::Integer || value.kind == HeldKind::Number;
        case Access::Int: return value.fitsInt;
        case Access::String: return value.kind == HeldKind::String;
        case Access::Presence: return value.kind != HeldKind::Absent;
        case Access::ArraySize: return value.kind == HeldKind::Array;
    }
    return false;
}

std::string HeldPhrase(const HeldValue& value) {
    switch (value.kind) {
        case HeldKind::Absent: return "nothing";
        case HeldKind::Null: return "null";
        case HeldKind::Bool: return value.text + " is true or false";
        case HeldKind::Integer:
            return value.fitsInt ? value.text + " is a number" : value.text + " is a number beyond the range of an int";
        case HeldKind::Number: {
            // HeldValue keeps no number, so the text is parsed back: 800.0 equals its floor and
            // counts as whole, 800.5 does not. from_chars ignores the locale, which suits JSON's
            // decimal point.
            double number = 0.0;
            const auto parsed = std::from_chars(value.text.data(), value.text.data() + value.text.size(), number);
            const bool whole = parsed.ec == std::errc() && std::floor(number) == number;
            return value.text + (whole ? " is a number written with a decimal point" : " is a number with a fraction");
        }
        case HeldKind::String: return value.text + " is a string";
        case HeldKind::Array: return value.size == 0 ? "an empty array" : "an array";
        case HeldKind::Object: return "an object";
    }
    return "a value";
}

void WalkDescription(const HostSession& session, std::string_view prefix, DescriptionVisitor& visitor) {
    const Node* root = prefix.empty() ? &session.tree.root() : session.tree.Find(prefix);
    // A missing prefix, or one that holds no object, ends the walk without a single call to the
    // visitor.
    if (root == nullptr || root->kind != NodeKind::Object) return;
    std::string shape;
    WalkPath path;
    Walk(session.tree, *root, shape, path, visitor);
}

}  // namespace tulvar_host
