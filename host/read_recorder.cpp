/*
 * Notes which values the plug-in asks for, writes or is refused during a request, filed by shape:
 * the path below the prefix with its array indices removed. Asked, Wrote and Refused find their
 * entry through Use, which tries a few recent hashes before it builds the shape. The const queries
 * answer from the entries and from a set of all enclosing shapes. The recent slots point into the
 * entries, and the entries hold indices into the mismatches, so Reset must clear them together.
 */
#include "host/read_recorder.h"

#include <cstring>

namespace tulvar_host {

std::string_view AccessNoun(Access access) {
    switch (access) {
        case Access::Bool: return "true or false";
        case Access::Double: return "a number";
        case Access::Int: return "a whole number";
        case Access::String: return "a text";
        case Access::Presence: return "a value";
        case Access::ArraySize: return "an array";
    }
    return "a value";
}

// "DATA[12].X" is copied as "DATA[" and then "].X", giving "DATA[].X". A bracket that is never
// closed ends the shape after "[". `shape` is cleared first, so `relative` must not point into it.
void ReadRecorder::NormalizeInto(std::string_view relative, std::string& shape) {
    shape.clear();
    // Paths hold few indices: copy the runs between them whole.
    while (!relative.empty()) {
        const std::size_t open = relative.find('[');
        if (open == std::string_view::npos) {
            shape.append(relative);
            return;
        }
        shape.append(relative.substr(0, open + 1));
        const std::size_t close = relative.find(']', open);
        if (close == std::string_view::npos) return;
        // Leaves the "]" in place, so the next run copies it.
        relative.remove_prefix(close);
    }
}

// With prefix "p", "p.X" gives "X", while "p" and "pq.X" give nothing.
std::optional<std::string_view> ReadRecorder::Relative(const char* path) const {
    if (path == nullptr) return std::nullopt;
    std::string_view relative(path);
    if (m_prefix.empty()) return relative;
    if (!relative.starts_with(m_prefix)) return std::nullopt;
    relative.remove_prefix(m_prefix.size());
    // The description itself, or a key that only starts like the prefix.
    if (relative.empty() || relative.front() != '.') return std::nullopt;
    relative.remove_prefix(1);
    return relative;
}

// Gives null for a path outside the prefix, and the callers then record nothing. The prefix test
// is the one Relative makes, done on the C string so that a recent shape costs no copying.
ReadRecorder::ShapeUse* ReadRecorder::Use(const char* path, std::uint64_t hash) {
    if (path == nullptr) return nullptr;
    const char* relative = path;
    if (!m_prefix.empty()) {
        // Reading the character after the prefix is in range: strncmp has just shown that the path
        // is at least as long.
        if (std::strncmp(path, m_prefix.c_str(), m_prefix.size()) != 0 || path[m_prefix.size()] != '.') return nullptr;
        relative += m_prefix.size() + 1;
    }
    // A shape is known by its 64-bit hash here: a collision would only file a read under another
    // shape of the same request. Below one prefix, the whole path's shape tells the relative one.
    for (const Recent& recent : m_recent)
        if (recent.use != nullptr && recent.hash == hash) return recent.use;

    NormalizeInto(relative, m_scratch);
    auto found = m_shapes.find(std::string_view(m_scratch));
    if (found == m_shapes.end()) {
        // Slots keep pointers to entries, so m_shapes must be a container whose entries stay in
        // place when others are added.
        found = m_shapes.emplace(m_scratch, ShapeUse{}).first;
        // Every shape above this one is used too: "DATA[].DATA[]", "DATA[].DATA", "DATA[]", "DATA".
        std::string_view above(m_scratch);
        for (;;) {
            // "A[].B" is cut to "A[]" and then to "A".
            const std::size_t cut = above.find_last_of(".[");
            if (cut == std::string_view::npos) break;
            above = above.substr(0, cut);
            // A shape that is already there brought its own enclosing shapes along when it was
            // added, so the climb can stop.
            if (!m_ancestors.emplace(above).second) break;
        }
    }
    // The slots are filled in turn, so the one filled longest ago is replaced.
    Recent& slot = m_recent[m_nextRecent++ % std::size(m_recent)];
    slot.hash = hash;
    slot.use = &found->second;
    return slot.use;
}

void ReadRecorder::Reset() {
    m_shapes.clear();
    m_ancestors.clear();
    for (Recent& recent : m_recent) recent = Recent{};
    m_mismatches.clear();
}

void ReadRecorder::Asked(const char* path, std::uint64_t shape, Access access, bool found, double number) {
    ShapeUse* use = Use(path, shape);
    if (use == nullptr) return;
    // A question counts even when nothing was found. A number is kept only from a successful read,
    // for Refused to report as the previous one.
    use->asked = true;
    if (found && (access == Access::Double || access == Access::Int)) {
        use->hasNumber = true;
        use->lastNumber = number;
    }
}

void ReadRecorder::Wrote(const char* path, std::uint64_t shape) {
    if (ShapeUse* use = Use(path, shape)) use->written = true;
}

void ReadRecorder::Refused(const char* path, std::uint64_t shape, Access access,
                           const std::function<Held()>& describe) {
    ShapeUse* use = Use(path, shape);
    if (use == nullptr) return;
    // SIZE_MAX marks a shape without a mismatch. `describe` is called only past this test, so
    // repeated refusals do not look at the held value again.
    if (use->mismatch != SIZE_MAX && m_mismatches[use->mismatch].access == access) {
        // Only the first path of a shape is described; the others are counted, if they fit no
        // better (a refused read of a shape that was refused before is one almost always).
        ++m_mismatches[use->mismatch].more;
        return;
    }
    const Held held = describe();
    // A value that fits after all leaves no entry, so the next refused read of this shape is
    // described anew.
    if (held.fits) return;
    TypeMismatch mismatch;
    // Relative cannot be empty here, because Use has accepted the same path.
    const std::string_view relative = *Relative(path);
    mismatch.path = relative;
    NormalizeInto(relative, mismatch.shape);
    mismatch.access = access;
    mismatch.held = held.text;
    if (use->hasNumber) mismatch.previous = use->lastNumber;
    if (use->mismatch == SIZE_MAX) use->mismatch = m_mismatches.size();
    m_mismatches.push_back(std::move(mismatch));
}

bool ReadRecorder::Used(std::string_view shape) const {
    // An entry made by a refused read alone has neither flag and does not count by itself.
    if (const auto found = m_shapes.find(shape); found != m_shapes.end() && (found->second.asked || found->second.written))
        return true;
    return m_ancestors.find(shape) != m_ancestors.end();
}

bool ReadRecorder::UsedBelow(std::string_view shape) const {
    // Enclosing shapes are stored without a final dot, so "A." needs the scan: "A.B" matches it,
    // "A[].B" does not.
    if (!shape.ends_with('.')) return m_ancestors.find(shape) != m_ancestors.end();
    for (const auto& [used, use] : m_shapes)
        if (used.starts_with(shape)) return true;
    return false;
}

bool ReadRecorder::Asked(std::string_view shape) const {
    const auto found = m_shapes.find(shape);
    return found != m_shapes.end() && found->second.asked;
}

std::vector<std::string> ReadRecorder::AskedShapes() const {
    std::vector<std::string> shapes;
    for (const auto& [shape, use] : m_shapes)
        if (use.asked) shapes.push_back(shape);
    return shapes;
}

// Gives the direct keys alone: for "DATA[]", the shape "DATA[].X" yields "X", and "DATA[].Y.Z" is
// left out because "Y.Z" lies deeper. An empty container shape stands for the top level.
std::vector<std::string> ReadRecorder::AskedKeysIn(std::string_view containerShape) const {
    std::vector<std::string> keys;
    for (const auto& [shape, use] : m_shapes) {
        if (!use.asked) continue;
        std::string_view key(shape);
        if (!containerShape.empty()) {
            // The length test ensures that a dot and at least one more character can follow before
            // that position is read.
            if (!key.starts_with(containerShape) || key.size() <= containerShape.size() + 1 ||
                key[containerShape.size()] != '.')
                continue;
            key.remove_prefix(containerShape.size() + 1);
        }
        if (key.find_first_of(".[") != std::string_view::npos) continue;
        keys.emplace_back(key);
    }
    return keys;
}

}  // namespace tulvar_host
