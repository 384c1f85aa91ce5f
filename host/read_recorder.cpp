#include "host/read_recorder.h"

#include <cstring>

#include "host/description_walk.h"
#include "host/no_throw.h"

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
        relative.remove_prefix(close);
    }
}

namespace {

// FNV-1a over the path as its shape reads, indices left out, without making the shape; walks a
// NUL-terminated path once, for its length too.
std::uint64_t ShapeHash(const char* relative, std::size_t& length) {
    std::uint64_t hash = 14695981039346656037ull;
    const char* c = relative;
    for (; *c != '\0'; ++c) {
        hash = (hash ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
        if (*c == '[')
            while (c[1] != '\0' && c[1] != ']') ++c;
    }
    length = static_cast<std::size_t>(c - relative);
    return hash;
}

}  // namespace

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

ReadRecorder::ShapeUse* ReadRecorder::Use(const char* path) {
    if (path == nullptr) return nullptr;
    const char* relative = path;
    if (!m_prefix.empty()) {
        if (std::strncmp(path, m_prefix.c_str(), m_prefix.size()) != 0 || path[m_prefix.size()] != '.') return nullptr;
        relative += m_prefix.size() + 1;
    }
    std::size_t length = 0;
    const std::uint64_t hash = ShapeHash(relative, length);
    // A shape is known by its 64-bit hash here: a collision would only file a read under another
    // shape of the same request.
    for (const Recent& recent : m_recent)
        if (recent.use != nullptr && recent.hash == hash) return recent.use;

    NormalizeInto(std::string_view(relative, length), m_scratch);
    auto found = m_shapes.find(std::string_view(m_scratch));
    if (found == m_shapes.end()) {
        found = m_shapes.emplace(m_scratch, ShapeUse{}).first;
        // Every shape above this one is used too: "DATA[].DATA[]", "DATA[].DATA", "DATA[]", "DATA".
        std::string_view above(m_scratch);
        for (;;) {
            const std::size_t cut = above.find_last_of(".[");
            if (cut == std::string_view::npos) break;
            above = above.substr(0, cut);
            if (!m_ancestors.emplace(above).second) break;
        }
    }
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

void ReadRecorder::Asked(const char* path, Access access, bool found, double number) {
    ShapeUse* use = Use(path);
    if (use == nullptr) return;
    use->asked = true;
    if (found && (access == Access::Double || access == Access::Int)) {
        use->hasNumber = true;
        use->lastNumber = number;
    }
}

void ReadRecorder::Wrote(const char* path) {
    if (ShapeUse* use = Use(path)) use->written = true;
}

void ReadRecorder::Refused(const char* path, Access access, const std::function<Held()>& describe) {
    ShapeUse* use = Use(path);
    if (use == nullptr) return;
    if (use->mismatch != SIZE_MAX && m_mismatches[use->mismatch].access == access) {
        // Only the first path of a shape is described; the others are counted, if they fit no
        // better (a refused read of a shape that was refused before is one almost always).
        ++m_mismatches[use->mismatch].more;
        return;
    }
    const Held held = describe();
    if (held.fits) return;
    TypeMismatch mismatch;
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
    if (const auto found = m_shapes.find(shape); found != m_shapes.end() && (found->second.asked || found->second.written))
        return true;
    return m_ancestors.find(shape) != m_ancestors.end();
}

bool ReadRecorder::UsedBelow(std::string_view shape) const {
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

std::vector<std::string> ReadRecorder::AskedKeysIn(std::string_view containerShape) const {
    std::vector<std::string> keys;
    for (const auto& [shape, use] : m_shapes) {
        if (!use.asked) continue;
        std::string_view key(shape);
        if (!containerShape.empty()) {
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

// The recording tree ---------------------------------------------------------------------------

void RecordingDataTree::release(int) {
    m_inner->release(1);
    delete this;
}

const char16_t* RecordingDataTree::getInterfaceVersion() { return m_inner->getInterfaceVersion(); }

void RecordingDataTree::Refused(const char* path, Access access) {
    // The common refusal is a key that is absent; only a present one is described.
    if (!m_inner->hasKey(path)) return;
    NoThrow([&] {
        m_recorder->Refused(path, access, [&] {
            const HeldValue held = DescribeHeld(*m_session, path);
            return ReadRecorder::Held{Fits(held, access), HeldPhrase(held)};
        });
    });
}

bool RecordingDataTree::getBool(const char* path, bool* out) {
    const bool found = m_inner->getBool(path, out);
    NoThrow([&] { m_recorder->Asked(path, Access::Bool, found); });
    if (!found) Refused(path, Access::Bool);
    return found;
}

bool RecordingDataTree::getDouble(const char* path, double* out) {
    const bool found = m_inner->getDouble(path, out);
    NoThrow([&] { m_recorder->Asked(path, Access::Double, found, found && out ? *out : 0.0); });
    if (!found) Refused(path, Access::Double);
    return found;
}

bool RecordingDataTree::getInt(const char* path, int* out) {
    const bool found = m_inner->getInt(path, out);
    NoThrow([&] { m_recorder->Asked(path, Access::Int, found, found && out ? *out : 0.0); });
    if (!found) Refused(path, Access::Int);
    return found;
}

bool RecordingDataTree::getString(const char* path, char* buffer, int size) {
    const bool found = m_inner->getString(path, buffer, size);
    NoThrow([&] { m_recorder->Asked(path, Access::String, found); });
    if (!found) Refused(path, Access::String);
    return found;
}

bool RecordingDataTree::setBool(const char* path, bool value) {
    NoThrow([&] { m_recorder->Wrote(path); });
    return m_inner->setBool(path, value);
}

bool RecordingDataTree::setDouble(const char* path, double value) {
    NoThrow([&] { m_recorder->Wrote(path); });
    return m_inner->setDouble(path, value);
}

bool RecordingDataTree::setInt(const char* path, int value) {
    NoThrow([&] { m_recorder->Wrote(path); });
    return m_inner->setInt(path, value);
}

bool RecordingDataTree::setString(const char* path, const char* value) {
    NoThrow([&] { m_recorder->Wrote(path); });
    return m_inner->setString(path, value);
}

bool RecordingDataTree::removeItem(const char* path) {
    NoThrow([&] { m_recorder->Wrote(path); });
    return m_inner->removeItem(path);
}

bool RecordingDataTree::hasKey(const char* path) {
    const bool found = m_inner->hasKey(path);
    NoThrow([&] { m_recorder->Asked(path, Access::Presence, found); });
    return found;
}

int RecordingDataTree::getArraySize(const char* path) {
    const int size = m_inner->getArraySize(path);
    NoThrow([&] { m_recorder->Asked(path, Access::ArraySize, size > 0); });
    if (size == 0) Refused(path, Access::ArraySize);
    return size;
}

}  // namespace tulvar_host
