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

HeldKind KindOf(const json& node) {
    switch (node.type()) {
        case json::value_t::null: return HeldKind::Null;
        case json::value_t::boolean: return HeldKind::Bool;
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return HeldKind::Integer;
        case json::value_t::number_float: return HeldKind::Number;
        case json::value_t::string: return HeldKind::String;
        case json::value_t::array: return HeldKind::Array;
        case json::value_t::object: return HeldKind::Object;
        default: return HeldKind::Null;
    }
}

bool FitsInt(const json& node) {
    if (node.is_number_unsigned()) return node.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT_MAX);
    if (node.is_number_integer()) {
        const auto value = node.get<std::int64_t>();
        return value >= INT_MIN && value <= INT_MAX;
    }
    return false;
}

std::string Shown(const json& node) {
    std::string text = node.dump(-1, ' ', false, json::error_handler_t::replace);
    if (node.is_string() && text.size() > kShownCharacters + 2) {
        // Cut at a character boundary, inside the quotes.
        std::size_t cut = kShownCharacters;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text = text.substr(0, cut) + "...\"";
    }
    return text;
}

void Walk(const json& object, std::string& shape, WalkPath& path, DescriptionVisitor& visitor) {
    const std::size_t shapeSize = shape.size();
    for (const auto& [key, value] : object.items()) {
        if (!visitor.Member(shape, path, key, KindOf(value))) continue;
        if (shapeSize > 0) shape += '.';
        shape += key;
        path.PushKey(key);
        if (value.is_object()) {
            Walk(value, shape, path, visitor);
        } else if (value.is_array()) {
            shape += "[]";
            for (std::size_t i = 0; i < value.size(); ++i) {
                path.PushIndex(i);
                const json& item = value[i];
                if (item.is_object()) Walk(item, shape, path, visitor);
                else visitor.OtherItem(shape, path, KindOf(item));
                path.Pop();
            }
        }
        path.Pop();
        shape.resize(shapeSize);
    }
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
    const json* node = FindNode(session.tree, path);
    if (node == nullptr) return held;
    held.kind = KindOf(*node);
    held.fitsInt = FitsInt(*node);
    if (node->is_array()) held.size = node->size();
    if (!node->is_structured()) held.text = Shown(*node);
    return held;
}

std::optional<std::string> HeldString(const HostSession& session, std::string_view path) {
    const json* node = FindNode(session.tree, path);
    if (node == nullptr || !node->is_string()) return std::nullopt;
    return node->get<std::string>();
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
    const json* root = prefix.empty() ? &session.tree : FindNode(session.tree, prefix);
    if (root == nullptr || !root->is_object()) return;
    std::string shape;
    WalkPath path;
    Walk(*root, shape, path, visitor);
}

}  // namespace tulvar_host
