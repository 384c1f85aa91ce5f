#include "host/data_tree.h"

#include <climits>
#include <cmath>

#include "host/no_throw.h"
#include "host/tree_path.h"
#include "host/utf.h"

namespace tulvar_host {

using nlohmann::json;

void DataTree::release(int) { delete this; }

const char16_t* DataTree::getInterfaceVersion() { return m_session->dataTreeVersion.c_str(); }

const json* DataTree::Find(const char* path) const {
    if (path == nullptr) return nullptr;
    return NoThrow(static_cast<const json*>(nullptr), [&] { return FindNode(m_session->tree, path); });
}

bool DataTree::Set(const char* path, json value) {
    if (path == nullptr) return false;
    return NoThrow(false, [&] {
        // A scalar may replace a scalar (a result over the value the host gave), never an object
        // or an array the host put there.
        if (const json* existing = FindNode(m_session->tree, path); existing != nullptr && existing->is_structured())
            return false;
        json* node = MakeNode(m_session->tree, path);
        if (node == nullptr) return false;
        *node = std::move(value);
        return true;
    });
}

bool DataTree::getBool(const char* path, bool* out) {
    const json* node = Find(path);
    if (node == nullptr || out == nullptr || !node->is_boolean()) return false;
    *out = node->get<bool>();
    return true;
}

bool DataTree::getDouble(const char* path, double* out) {
    const json* node = Find(path);
    if (node == nullptr || out == nullptr || !node->is_number()) return false;
    *out = node->get<double>();
    return true;
}

bool DataTree::getInt(const char* path, int* out) {
    const json* node = Find(path);
    if (node == nullptr || out == nullptr) return false;
    if (node->is_number_unsigned()) {
        const auto value = node->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(INT_MAX)) return false;
        *out = static_cast<int>(value);
        return true;
    }
    if (!node->is_number_integer()) return false;
    const auto value = node->get<std::int64_t>();
    if (value < INT_MIN || value > INT_MAX) return false;
    *out = static_cast<int>(value);
    return true;
}

bool DataTree::getString(const char* path, char* buffer, int size) {
    const json* node = Find(path);
    if (node == nullptr || !node->is_string()) return false;
    return CopyUtf8Cut(node->get_ref<const std::string&>(), buffer, size);
}

bool DataTree::setBool(const char* path, bool value) { return Set(path, value); }

bool DataTree::setDouble(const char* path, double value) {
    return Set(path, std::isfinite(value) ? json(value) : json(nullptr));
}

bool DataTree::setInt(const char* path, int value) { return Set(path, value); }

bool DataTree::setString(const char* path, const char* value) {
    if (value == nullptr) return false;
    return NoThrow(false, [&] { return Set(path, std::string(value)); });
}

bool DataTree::removeItem(const char* path) {
    if (path == nullptr) return false;
    return NoThrow(false, [&] { return RemoveNode(m_session->tree, path); });
}

bool DataTree::hasKey(const char* path) { return Find(path) != nullptr; }

int DataTree::getArraySize(const char* path) {
    const json* node = Find(path);
    if (node == nullptr || !node->is_array()) return 0;
    return node->size() > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(node->size());
}

}  // namespace tulvar_host
