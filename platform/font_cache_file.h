// What the fonts of earlier processes learnt, kept in a file so that a new process can measure
// and draw texts of simple characters without loading fontconfig's configuration and Pango's font
// map, the larger part of a short process's start.
//
// The answers hold only while what they came from is unchanged, so the file keeps that with them:
// the libraries that gave them, the environment variables fontconfig and Pango read, and the state
// (size, times, inode) of every configuration file and font folder fontconfig read, of the faces
// the answers name and of the places a user's configuration would be. Parse() gives nothing when
// any of it differs, and the process then asks fontconfig and Pango as if there were no file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::font_cache {

// What fontconfig and the face's own tables answered for a face asked for by name, weight, slant.
struct FaceAnswer {
    std::string face;
    int weight = 0;
    bool italic = false;
    std::string family;
    std::string file;  // the face's file, empty when none was found
    // units per em, winAscent, winDescent, underline position and thickness, strikeout position and size
    std::array<int, 7> metrics{};
    bool operator==(const FaceAnswer&) const = default;
};

// A font Pango loaded for a family, weight, slant and size: how to make its Cairo font again, and
// what each simple character was found to shape to in it.
struct FontAnswer {
    std::string family;
    int weight = 0;
    bool italic = false;
    double ppem = 0;
    std::string pattern;  // fontconfig's description of the face, as Cairo makes a face of it
    std::string file;     // the face's file, as the pattern names it
    std::array<double, 6> fontMatrix{};
    std::array<double, 6> ctm{};
    std::array<int, 4> options{};  // antialias, subpixel order, hint style, hint metrics
    struct Glyph {
        uint16_t slot = 0;
        bool simple = false;  // false: the character needs the layout
        uint32_t index = 0;
        int32_t width = 0, xOffset = 0, yOffset = 0;  // Pango units
        bool operator==(const Glyph&) const = default;
    };
    std::vector<Glyph> glyphs;
    bool operator==(const FontAnswer&) const = default;
};

struct Answers {
    std::vector<FaceAnswer> faces;
    std::vector<FontAnswer> fonts;
};

// The files of the libraries every process loads and the environment variables the answers
// depend on, with the locale Pango takes its default language from, as one text to compare.
[[nodiscard]] std::string Environment(std::string_view language);

// The paths whose state the answers depend on: a user's configuration files and folders, whether
// or not they exist.
[[nodiscard]] std::vector<std::string> UserConfigurationPaths();

// The file's text: the environment, the state of each path now, and the answers.
[[nodiscard]] std::string Serialize(std::string_view environment, const std::vector<std::string>& paths,
                                    const Answers& answers);

// The answers of a file written under `environment` whose paths are all as they were then.
[[nodiscard]] std::optional<Answers> Parse(std::string_view file, std::string_view environment);

// The file for answers learnt under `environment`: $XDG_CACHE_HOME/tulvar/font-answers-HASH, else
// ~/.cache/tulvar/font-answers-HASH; empty when neither variable is set. One file per environment,
// so that two installations used in turns do not each find the other's answers and learn over them.
[[nodiscard]] std::string DefaultPath(std::string_view environment);

// Removes the least recently written answer files beside `path` beyond the newest `keep` (`path`
// itself is kept), so that upgrades and other installations leave a bounded folder.
void RemoveOldAnswerFiles(const std::string& path, size_t keep);

}  // namespace platform::font_cache
