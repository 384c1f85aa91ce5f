// What the plug-in did with the data tree during one request, as the host saw it through the
// tree's interface: which paths it asked for and as what, which it wrote, and which values it
// asked for as another kind than they hold. tulvar-plot explains a request from this afterwards.
//
// Paths are recorded by shape (the path below the request's prefix with array indices left out,
// "DATA[].DATA[].X"), so a curve of a million points costs a handful of entries, not a million.
// One recorder serves one request at a time, on one thread; Reset starts the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tulvar_host {

// The number that files a path under its shape, built up piece by piece as a walk of the tree
// reads the path: Extend(Extend(kStart, "DATA[3]"), ".X") is Extend(kStart, "DATA[7].X"). Pieces
// must not split an index.
struct ShapeHash {
    static constexpr std::uint64_t kStart = 14695981039346656037ull;  // FNV-1a

    static std::uint64_t Extend(std::uint64_t hash, std::string_view piece) {
        for (std::size_t i = 0; i < piece.size(); ++i) {
            hash = (hash ^ static_cast<unsigned char>(piece[i])) * 1099511628211ull;
            if (piece[i] == '[')
                while (i + 1 < piece.size() && piece[i + 1] != ']') ++i;
        }
        return hash;
    }
    // Extend(hash, "[N]") for every index N, without reading its digits again.
    static std::uint64_t ExtendIndex(std::uint64_t hash) { return Extend(hash, "[]"); }
};

// How the plug-in asked for a value.
enum class Access : std::uint8_t { Bool, Double, Int, String, Presence, ArraySize };

// "a number", "true or false", ...: what the plug-in wanted.
std::string_view AccessNoun(Access access);

struct TypeMismatch {
    std::string path;   // below the prefix
    std::string shape;  // path with the indices left out
    Access access;
    std::string held;  // what the path holds: "\"1200\" is a string"
    std::optional<double> previous;  // the number read last under the same shape, if any
    std::size_t more = 0;            // further paths of this shape asked for the same way
};

class ReadRecorder {
public:
    explicit ReadRecorder(std::string prefix) : m_prefix(std::move(prefix)) {}

    // Forgets everything heard, for the next request.
    void Reset();

    // Paths outside the prefix are not recorded. `shape` is ShapeHash of the whole path, which
    // the tree's walk has at hand. `number` is the value a found Double or Int read gave.
    void Asked(const char* path, std::uint64_t shape, Access access, bool found, double number = 0.0);
    void Wrote(const char* path, std::uint64_t shape);
    // The plug-in asked for `path` as `access` and was refused, though the path holds a value:
    // `describe` tells what it holds and whether that fits the access (an empty array fits a
    // size); it is called only for the first path of a shape.
    struct Held {
        bool fits;
        std::string text;
    };
    void Refused(const char* path, std::uint64_t shape, Access access, const std::function<Held()>& describe);

    // The shape was asked for or written, itself or anything below it.
    bool Used(std::string_view shape) const;
    bool Asked(std::string_view shape) const;
    // Something below the shape was asked for or written; "DATA." asks for keys of an object at
    // DATA only, "DATA[]" for its items.
    bool UsedBelow(std::string_view shape) const;
    std::vector<std::string> AskedShapes() const;
    // The keys asked for directly below a container shape.
    std::vector<std::string> AskedKeysIn(std::string_view containerShape) const;
    const std::vector<TypeMismatch>& Mismatches() const { return m_mismatches; }
    const std::string& Prefix() const { return m_prefix; }

private:
    struct ShapeUse {
        bool asked = false;
        bool written = false;
        bool hasNumber = false;
        double lastNumber = 0.0;
        std::size_t mismatch = SIZE_MAX;  // index into m_mismatches
    };
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    using ShapeMap = std::unordered_map<std::string, ShapeUse, TextHash, std::equal_to<>>;

    // The path below the prefix; nullopt outside it.
    std::optional<std::string_view> Relative(const char* path) const;
    // The entry of the path's shape, made when new; null outside the prefix.
    ShapeUse* Use(const char* path, std::uint64_t shape);
    static void NormalizeInto(std::string_view relative, std::string& shape);

    std::string m_prefix;
    ShapeMap m_shapes;
    std::unordered_set<std::string, TextHash, std::equal_to<>> m_ancestors;  // shapes above a used one
    std::string m_scratch;
    // The last shapes looked up: a point's X and Y alternate, a text reads five keys.
    struct Recent {
        std::uint64_t hash = 0;
        ShapeUse* use = nullptr;
    };
    Recent m_recent[8];
    unsigned m_nextRecent = 0;
    std::vector<TypeMismatch> m_mismatches;
};

}  // namespace tulvar_host
