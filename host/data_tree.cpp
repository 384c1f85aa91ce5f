/*
 * Answers the plug-in's reads and writes on the session's JSON document, where a value is named by
 * its path. Reads go through Find, which resumes from the deepest node the previous path still
 * shares, and then report the outcome through Heard. The bool, int and double setters share Set,
 * which reuses that same walk; setString and removeItem hand their path straight to the document.
 * The remembered nodes are raw pointers into the document, so they count only while its generation
 * is the one last noted here.
 */
#include "host/data_tree.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <string_view>

#include "host/description_walk.h"
#include "host/no_throw.h"
#include "host/tree_path.h"
#include "host/utf.h"

namespace tulvar_host {
namespace {

// How many bytes the two texts share at their start, compared eight at a time.
std::size_t CommonPrefix(std::string_view a, std::string_view b) {
    const std::size_t most = std::min(a.size(), b.size());
    std::size_t common = 0;
    // The bound keeps both eight-byte copies inside their texts. memcpy is used because neither
    // address need be aligned for a 64-bit load.
    for (; common + 8 <= most; common += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a.data() + common, 8);
        std::memcpy(&y, b.data() + common, 8);
        if (x != y) {
            // On a little-endian machine the first character is the lowest byte, so the zero bits
            // below the first difference count equal bytes. "SPLINE_D" against "SPLINE_X" differs
            // first at bit 58, and 58 / 8 gives 7 shared bytes. Other byte orders leave the loop
            // and finish byte by byte, as does a tail shorter than eight.
            if constexpr (std::endian::native == std::endian::little) return common + std::countr_zero(x ^ y) / 8;
            break;
        }
    }
    while (common < most && a[common] == b[common]) ++common;
    return common;
}

}  // namespace

// There is no reference count: one call ends the object, whatever the flags. It must therefore
// have been made with new and not be used afterwards.
void DataTree::release(int) { delete this; }

// The pointer leads into the session's own string, which this object keeps alive through its
// shared pointer; it must not be kept beyond that.
const char16_t* DataTree::getInterfaceVersion() { return m_session->dataTreeVersion.c_str(); }

DataTree::Found DataTree::Find(const char* path) {
    if (path == nullptr) return {};
    return NoThrow(Found{}, [&]() -> Found {
        const Document& tree = m_session->tree;
        // The part this path shares with the last one, found while measuring the path: most
        // paths differ from the one before in their last few bytes.
        const std::string_view text(path);
        std::size_t common = 0;
        if (m_generation == tree.generation()) {
            common = CommonPrefix(text, m_lastPath);
        } else {
            // Another generation means the remembered nodes may no longer exist. With common left
            // at 0 and no steps kept, the walk below starts at the root.
            m_generation = tree.generation();
            m_passed.clear();
        }
        // A step of the last path holds for this one when both spell it alike up to its end,
        // and a key ends there in this path too.
        std::size_t kept = m_passed.size();
        // Searches from the deepest step back; the first that holds vouches for the ones before
        // it. After "X", the path "X_FORMAT" shares one byte and the key X ends there, but the
        // next character is '_', so the step is dropped.
        for (; kept > 0; --kept) {
            const Passed& passed = m_passed[kept - 1];
            if (passed.end < common || (passed.end == common && (passed.isIndex || passed.end == text.size() ||
                                                                 text[passed.end] == '.' || text[passed.end] == '[' ||
                                                                 text[passed.end] == ']')))
                break;
        }
        m_passed.resize(kept);
        m_lastPath.resize(common);
        m_lastPath.append(text.substr(common));
        // Reader, node, offset and hash must all resume from the same kept step, or the shape
        // would not match the node reached.
        PathReader reader = kept == 0 ? PathReader(text) : PathReader(text, m_passed.back().end);
        const Node* node = kept == 0 ? &tree.root() : m_passed.back().node;
        std::size_t at = kept == 0 ? 0 : m_passed.back().end;
        std::uint64_t shape = kept == 0 ? ShapeHash::kStart : m_passed.back().shape;
        // Where the walk stops, the rest of the path still counts for its shape.
        const auto stopped = [&] { return Found{nullptr, ShapeHash::Extend(shape, text.substr(at))}; };
        PathStep step;
        for (;;) {
            switch (reader.Read(step)) {
                case PathReader::Next::Step:
                    shape = step.isIndex ? ShapeHash::ExtendIndex(shape)
                                         : ShapeHash::Extend(shape, text.substr(at, reader.at() - at));
                    // Moved on before the lookup, so that a missing key is already in the shape
                    // and stopped() adds only what follows it, not the key twice.
                    at = reader.at();
                    node = tree.Step(*node, step.isIndex, step.key, step.index);
                    if (node == nullptr) return stopped();
                    // Only steps that reached a node are remembered. After a failed lookup the
                    // next path can still resume at the last container found.
                    m_passed.push_back({at, step.isIndex, node, shape});
                    break;
                case PathReader::Next::End: return {node, shape};
                case PathReader::Next::Malformed: return stopped();
            }
        }
    });
}

bool DataTree::Set(const char* path, Node value) {
    if (path == nullptr) return false;
    return NoThrow(false, [&] {
        Document& tree = m_session->tree;
        const Found found = Find(path);
        // Told before the outcome is known, so a write that is then refused reaches the recorder
        // too.
        Wrote(path, found.shape);
        if (found.node == nullptr) return tree.SetScalar(path, value);
        if (found.node->isContainer()) return false;
        // A scalar over a scalar moves nothing: the walk just taken holds for the next path.
        tree.Assign(const_cast<Node&>(*found.node), value);
        // Taking over the generation after the assignment keeps m_passed usable; otherwise the
        // next Find would discard it and walk from the root.
        m_generation = tree.generation();
        return true;
    });
}

void DataTree::Heard(const char* path, const Found& found, Access access, bool given, double number) {
    if (!m_recorder) return;
    NoThrow([&] {
        m_recorder->Asked(path, found.shape, access, given, number);
        // The common refusal is a key that is absent; only a present one is described.
        if (given || found.node == nullptr) return;
        // The description is handed over as a callable, so its second lookup of the path costs
        // nothing unless the recorder runs it.
        m_recorder->Refused(path, found.shape, access, [&] {
            const HeldValue held = DescribeHeld(*m_session, path);
            return ReadRecorder::Held{Fits(held, access), HeldPhrase(held)};
        });
    });
}

void DataTree::Wrote(const char* path, std::uint64_t shape) {
    if (m_recorder) NoThrow([&] { m_recorder->Wrote(path, shape); });
}

bool DataTree::getBool(const char* path, bool* out) {
    const Found found = Find(path);
    const Node* node = found.node;
    const bool given = node != nullptr && out != nullptr && node->kind == NodeKind::Bool;
    if (given) *out = node->boolean();
    Heard(path, found, Access::Bool, given);
    return given;
}

bool DataTree::getDouble(const char* path, double* out) {
    const Found found = Find(path);
    const Node* node = found.node;
    bool given = node != nullptr && out != nullptr;
    double value = 0.0;
    if (given) {
        // Integers beyond 2^53 may be rounded: 9007199254740993 comes out as 9007199254740992.
        // Kinds not named here, null among them, are refused.
        switch (node->kind) {
            case NodeKind::Double: value = node->number(); break;
            case NodeKind::Int: value = static_cast<double>(node->integer()); break;
            case NodeKind::Unsigned: value = static_cast<double>(node->bits); break;
            default: given = false;
        }
    }
    if (given) *out = value;
    Heard(path, found, Access::Double, given, value);
    return given;
}

bool DataTree::getInt(const char* path, int* out) {
    const Found found = Find(path);
    const Node* node = found.node;
    // A value outside the range of int is refused rather than cut: 2147483648 gives false and
    // leaves the target alone.
    const bool given = node != nullptr && out != nullptr && node->kind == NodeKind::Int &&
                       node->integer() >= INT_MIN && node->integer() <= INT_MAX;
    if (given) *out = static_cast<int>(node->integer());
    Heard(path, found, Access::Int, given, given ? *out : 0.0);
    return given;
}

bool DataTree::getString(const char* path, char* buffer, int size) {
    const Found found = Find(path);
    const Node* node = found.node;
    const bool given = node != nullptr && node->kind == NodeKind::String &&
                       CopyUtf8Cut(m_session->tree.Text(*node), buffer, size);
    Heard(path, found, Access::String, given);
    return given;
}

bool DataTree::setBool(const char* path, bool value) { return Set(path, Node::Bool(value)); }

bool DataTree::setDouble(const char* path, double value) {
    // JSON has no notation for NaN or infinity. A later getDouble refuses the null stored instead,
    // while hasKey still finds the key.
    return Set(path, std::isfinite(value) ? Node::Double(value) : Node());
}

bool DataTree::setInt(const char* path, int value) { return Set(path, Node::Int(value)); }

bool DataTree::setString(const char* path, const char* value) {
    if (path == nullptr) return false;
    // No walk is taken here, so the shape is hashed from the text of the path alone. It is
    // reported even when the null value below makes the call fail.
    Wrote(path, ShapeHash::Extend(ShapeHash::kStart, path));
    if (value == nullptr) return false;
    return NoThrow(false, [&] { return m_session->tree.SetString(path, value); });
}

bool DataTree::removeItem(const char* path) {
    if (path == nullptr) return false;
    Wrote(path, ShapeHash::Extend(ShapeHash::kStart, path));
    return NoThrow(false, [&] { return m_session->tree.Remove(path); });
}

bool DataTree::hasKey(const char* path) {
    const Found found = Find(path);
    // Presence is about the node, not its kind: a key holding null counts as present.
    Heard(path, found, Access::Presence, found.node != nullptr);
    return found.node != nullptr;
}

int DataTree::getArraySize(const char* path) {
    const Found found = Find(path);
    const Node* node = found.node;
    int size = 0;
    if (node != nullptr && node->kind == NodeKind::Array) {
        const std::uint32_t count = m_session->tree.Count(*node);
        // The count is unsigned and may exceed int, so it is clamped to keep the result from
        // turning negative.
        size = count > static_cast<std::uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
    }
    // An empty array is reported as not given, the same as a missing one or a value that is no
    // array, since the caller gets 0 for each.
    Heard(path, found, Access::ArraySize, size > 0);
    return size;
}

}  // namespace tulvar_host
