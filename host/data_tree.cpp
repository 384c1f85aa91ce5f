#include "host/data_tree.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <string_view>

#include "host/no_throw.h"
#include "host/tree_path.h"
#include "host/utf.h"

namespace tulvar_host {

void DataTree::release(int) { delete this; }

const char16_t* DataTree::getInterfaceVersion() { return m_session->dataTreeVersion.c_str(); }

const Node* DataTree::Find(const char* path) {
    if (path == nullptr) return nullptr;
    return NoThrow(static_cast<const Node*>(nullptr), [&]() -> const Node* {
        const Document& tree = m_session->tree;
        // The part this path shares with the last one, found while measuring the path: most
        // paths differ from the one before in their last few bytes.
        std::size_t common = 0;
        if (m_generation == tree.generation()) {
            while (common < m_lastPath.size() && path[common] == m_lastPath[common]) ++common;  // no NUL in m_lastPath
        } else {
            m_generation = tree.generation();
            m_passed.clear();
        }
        const std::string_view text(path, common + std::strlen(path + common));
        // A step of the last path holds for this one when both spell it alike up to its end,
        // and a key ends there in this path too.
        std::size_t kept = m_passed.size();
        for (; kept > 0; --kept) {
            const Passed& passed = m_passed[kept - 1];
            if (passed.end < common || (passed.end == common && (passed.isIndex || passed.end == text.size() ||
                                                                 std::string_view(".[]").find(text[passed.end]) != std::string_view::npos)))
                break;
        }
        m_passed.resize(kept);
        m_lastPath.resize(common);
        m_lastPath.append(text.substr(common));
        PathReader reader = kept == 0 ? PathReader(text) : PathReader(text, m_passed.back().end);
        const Node* node = kept == 0 ? &tree.root() : m_passed.back().node;
        PathStep step;
        for (;;) {
            switch (reader.Read(step)) {
                case PathReader::Next::Step:
                    node = tree.Step(*node, step.isIndex, step.key, step.index);
                    if (node == nullptr) return nullptr;
                    m_passed.push_back({reader.at(), step.isIndex, node});
                    break;
                case PathReader::Next::End: return node;
                case PathReader::Next::Malformed: return nullptr;
            }
        }
    });
}

bool DataTree::Set(const char* path, Node value) {
    if (path == nullptr) return false;
    return NoThrow(false, [&] { return m_session->tree.SetScalar(path, value); });
}

bool DataTree::getBool(const char* path, bool* out) {
    const Node* node = Find(path);
    if (node == nullptr || out == nullptr || node->kind != NodeKind::Bool) return false;
    *out = node->boolean();
    return true;
}

bool DataTree::getDouble(const char* path, double* out) {
    const Node* node = Find(path);
    if (node == nullptr || out == nullptr) return false;
    switch (node->kind) {
        case NodeKind::Double: *out = node->number(); return true;
        case NodeKind::Int: *out = static_cast<double>(node->integer()); return true;
        case NodeKind::Unsigned: *out = static_cast<double>(node->bits); return true;
        default: return false;
    }
}

bool DataTree::getInt(const char* path, int* out) {
    const Node* node = Find(path);
    if (node == nullptr || out == nullptr || node->kind != NodeKind::Int) return false;
    const std::int64_t value = node->integer();
    if (value < INT_MIN || value > INT_MAX) return false;
    *out = static_cast<int>(value);
    return true;
}

bool DataTree::getString(const char* path, char* buffer, int size) {
    const Node* node = Find(path);
    if (node == nullptr || node->kind != NodeKind::String) return false;
    return CopyUtf8Cut(m_session->tree.Text(*node), buffer, size);
}

bool DataTree::setBool(const char* path, bool value) { return Set(path, Node::Bool(value)); }

bool DataTree::setDouble(const char* path, double value) {
    return Set(path, std::isfinite(value) ? Node::Double(value) : Node());
}

bool DataTree::setInt(const char* path, int value) { return Set(path, Node::Int(value)); }

bool DataTree::setString(const char* path, const char* value) {
    if (path == nullptr || value == nullptr) return false;
    return NoThrow(false, [&] { return m_session->tree.SetString(path, value); });
}

bool DataTree::removeItem(const char* path) {
    if (path == nullptr) return false;
    return NoThrow(false, [&] { return m_session->tree.Remove(path); });
}

bool DataTree::hasKey(const char* path) { return Find(path) != nullptr; }

int DataTree::getArraySize(const char* path) {
    const Node* node = Find(path);
    if (node == nullptr || node->kind != NodeKind::Array) return 0;
    const std::uint32_t count = m_session->tree.Count(*node);
    return count > static_cast<std::uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
}

}  // namespace tulvar_host
