#include "platform/font_cache_file.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

namespace platform::font_cache {

namespace {

constexpr std::string_view kHeader = "tulvar font answers 1";

// Fields are separated by tabs and records by newlines, so a field keeps neither unescaped.
std::string Escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            default: out += c;
        }
    }
    return out;
}

std::optional<std::string> Unescaped(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            out += field[i];
            continue;
        }
        if (++i == field.size()) return std::nullopt;
        switch (field[i]) {
            case '\\': out += '\\'; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            default: return std::nullopt;
        }
    }
    return out;
}

bool ReadText(std::string_view field, std::string& text) {
    auto unescaped = Unescaped(field);
    if (!unescaped) return false;
    text = std::move(*unescaped);
    return true;
}

void AppendNumber(std::string& out, auto value) {
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error == std::errc()) out.append(buffer, end);
}

template <typename T>
bool ReadNumber(std::string_view field, T& value) {
    if (field.empty()) return false;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    return error == std::errc() && end == field.data() + field.size();
}

void AppendStat(std::string& out, const struct stat& s) {
    for (const long long v : {static_cast<long long>(s.st_mode), static_cast<long long>(s.st_dev),
                              static_cast<long long>(s.st_ino), static_cast<long long>(s.st_size),
                              static_cast<long long>(s.st_mtim.tv_sec), static_cast<long long>(s.st_mtim.tv_nsec),
                              static_cast<long long>(s.st_ctim.tv_sec), static_cast<long long>(s.st_ctim.tv_nsec)}) {
        out += ' ';
        AppendNumber(out, v);
    }
}

// The path itself (a link is a file of its own) and what it leads to.
std::string PathState(const std::string& path) {
    struct stat own {};
    if (lstat(path.c_str(), &own) != 0) return "missing";
    std::string state = "here";
    AppendStat(state, own);
    struct stat target {};
    if (S_ISLNK(own.st_mode)) {
        if (stat(path.c_str(), &target) != 0) return state + " dangling";
        AppendStat(state, target);
    }
    return state;
}

std::string LibraryOf(const void* symbol) {
    Dl_info info{};
    if (dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) return "?";
    return info.dli_fname;
}

std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (true) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) return fields;
        start = tab + 1;
    }
}

template <typename T, size_t N>
bool ReadNumbers(const std::vector<std::string_view>& fields, size_t first, std::array<T, N>& values) {
    for (size_t i = 0; i < N; ++i)
        if (!ReadNumber(fields[first + i], values[i])) return false;
    return true;
}

bool ReadFlag(std::string_view field, bool& value) {
    if (field != "0" && field != "1") return false;
    value = field == "1";
    return true;
}

}  // namespace

std::string Environment(std::string_view language) {
    std::string out = "language ";
    out += language;
    out += '\n';
    // What a variable does not say, its absence does: unset and empty are told apart.
    for (const char* name : {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "FC_LANG", "LC_ALL", "LC_CTYPE",
                             "LANG", "LANGUAGE", "PANGO_LANGUAGE", "PANGOCAIRO_BACKEND", "FREETYPE_PROPERTIES", "HOME",
                             "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
        const char* value = std::getenv(name);
        out += name;
        if (value) {
            out += '=';
            out += Escaped(value);
        } else {
            out += " unset";
        }
        out += '\n';
    }
    // An upgraded library may match, shape or measure otherwise: each one's file as it is now.
    // Those of the layout a learning process loaded are among the paths it writes.
    const void* libraries[] = {reinterpret_cast<const void*>(&FcInit), reinterpret_cast<const void*>(&FT_New_Face),
                               reinterpret_cast<const void*>(&cairo_version), reinterpret_cast<const void*>(&Environment)};
    for (const void* symbol : libraries) {
        const std::string file = LibraryOf(symbol);
        out += "library " + Escaped(file) + ' ' + PathState(file) + '\n';
    }
    return out;
}

std::vector<std::string> UserConfigurationPaths() {
    std::vector<std::string> paths;
    const char* home = std::getenv("HOME");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* data = std::getenv("XDG_DATA_HOME");
    const std::string homeDir = home && *home ? home : "";
    const std::string configDir = config && *config ? config : homeDir.empty() ? "" : homeDir + "/.config";
    const std::string dataDir = data && *data ? data : homeDir.empty() ? "" : homeDir + "/.local/share";
    if (!configDir.empty()) {
        paths.push_back(configDir + "/fontconfig");
        paths.push_back(configDir + "/fontconfig/conf.d");
        paths.push_back(configDir + "/fontconfig/fonts.conf");
    }
    if (!dataDir.empty()) paths.push_back(dataDir + "/fonts");
    if (!homeDir.empty()) {
        paths.push_back(homeDir + "/.fonts.conf");
        paths.push_back(homeDir + "/.fonts.conf.d");
        paths.push_back(homeDir + "/.fonts");
    }
    return paths;
}

std::string Serialize(std::string_view environment, const std::vector<std::string>& paths, const Answers& answers) {
    std::string out(kHeader);
    out += "\nenvironment\t" + Escaped(environment) + '\n';
    for (const std::string& path : paths) out += "path\t" + Escaped(path) + '\t' + PathState(path) + '\n';
    for (const FaceAnswer& face : answers.faces) {
        out += "face\t" + Escaped(face.face) + '\t';
        AppendNumber(out, face.weight);
        out += face.italic ? "\t1\t" : "\t0\t";
        out += Escaped(face.family) + '\t' + Escaped(face.file);
        for (const int m : face.metrics) {
            out += '\t';
            AppendNumber(out, m);
        }
        out += '\n';
    }
    for (const FontAnswer& font : answers.fonts) {
        out += "font\t" + Escaped(font.family) + '\t';
        AppendNumber(out, font.weight);
        out += font.italic ? "\t1\t" : "\t0\t";
        AppendNumber(out, font.ppem);
        out += '\t' + Escaped(font.pattern) + '\t' + Escaped(font.file);
        for (const double v : font.fontMatrix) out += '\t', AppendNumber(out, v);
        for (const double v : font.ctm) out += '\t', AppendNumber(out, v);
        for (const int v : font.options) out += '\t', AppendNumber(out, v);
        out += '\n';
        for (const FontAnswer::Glyph& g : font.glyphs) {
            out += "glyph";
            for (const long long v : {static_cast<long long>(g.slot), static_cast<long long>(g.simple),
                                      static_cast<long long>(g.index), static_cast<long long>(g.width),
                                      static_cast<long long>(g.xOffset), static_cast<long long>(g.yOffset)}) {
                out += '\t';
                AppendNumber(out, v);
            }
            out += '\n';
        }
    }
    out += "end\n";
    return out;
}

std::optional<Answers> Parse(std::string_view file, std::string_view environment) {
    Answers answers;
    bool ended = false;
    bool headed = false;
    bool sameEnvironment = false;
    size_t start = 0;
    while (start < file.size() && !ended) {
        const size_t newline = file.find('\n', start);
        if (newline == std::string_view::npos) return std::nullopt;  // cut short
        const std::string_view line = file.substr(start, newline - start);
        start = newline + 1;
        if (!headed) {
            if (line != kHeader) return std::nullopt;
            headed = true;
            continue;
        }
        const std::vector<std::string_view> f = Fields(line);
        const std::string_view kind = f[0];
        if (kind == "end" && f.size() == 1) {
            ended = true;
        } else if (kind == "environment" && f.size() == 2) {
            const auto written = Unescaped(f[1]);
            if (!written || *written != environment) return std::nullopt;
            sameEnvironment = true;
        } else if (kind == "path" && f.size() == 3) {
            const auto path = Unescaped(f[1]);
            if (!path || PathState(*path) != f[2]) return std::nullopt;
        } else if (kind == "face" && f.size() == 13) {
            FaceAnswer face;
            if (!ReadText(f[1], face.face) || !ReadNumber(f[2], face.weight) || !ReadFlag(f[3], face.italic) ||
                !ReadText(f[4], face.family) || !ReadText(f[5], face.file) || !ReadNumbers(f, 6, face.metrics))
                return std::nullopt;
            answers.faces.push_back(std::move(face));
        } else if (kind == "font" && f.size() == 23) {
            FontAnswer font;
            if (!ReadText(f[1], font.family) || !ReadNumber(f[2], font.weight) || !ReadFlag(f[3], font.italic) ||
                !ReadNumber(f[4], font.ppem) || !ReadText(f[5], font.pattern) || !ReadText(f[6], font.file) ||
                !ReadNumbers(f, 7, font.fontMatrix) || !ReadNumbers(f, 13, font.ctm) || !ReadNumbers(f, 19, font.options))
                return std::nullopt;
            answers.fonts.push_back(std::move(font));
        } else if (kind == "glyph" && f.size() == 7 && !answers.fonts.empty()) {
            FontAnswer::Glyph g;
            if (!ReadNumber(f[1], g.slot) || !ReadFlag(f[2], g.simple) || !ReadNumber(f[3], g.index) ||
                !ReadNumber(f[4], g.width) || !ReadNumber(f[5], g.xOffset) || !ReadNumber(f[6], g.yOffset))
                return std::nullopt;
            answers.fonts.back().glyphs.push_back(g);
        } else {
            return std::nullopt;
        }
    }
    if (!ended || !sameEnvironment) return std::nullopt;
    return answers;
}

namespace {

constexpr std::string_view kFilePrefix = "font-answers-";

// FNV-1a: the same name from every build and run, which std::hash does not promise.
std::string EnvironmentHash(std::string_view environment) {
    uint64_t hash = 14695981039346656037ull;
    for (const char c : environment) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    char digits[17];
    for (int i = 15; i >= 0; --i, hash >>= 4) digits[i] = "0123456789abcdef"[hash & 15];
    return std::string(digits, 16);
}

}  // namespace

std::string DefaultPath(std::string_view environment) {
    std::string folder;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/')
        folder = std::string(cache) + "/tulvar/";
    else if (const char* home = std::getenv("HOME"); home && *home == '/')
        folder = std::string(home) + "/.cache/tulvar/";
    else
        return {};
    return folder + std::string(kFilePrefix) + EnvironmentHash(environment);
}

void RemoveOldAnswerFiles(const std::string& path, size_t keep) {
    namespace fs = std::filesystem;
    const fs::path own(path);
    std::vector<std::pair<fs::file_time_type, fs::path>> others;
    std::error_code error;
    for (fs::directory_iterator it(own.parent_path(), error), end; !error && it != end; it.increment(error)) {
        const fs::path& candidate = it->path();
        if (candidate == own || !candidate.filename().string().starts_with(kFilePrefix)) continue;
        std::error_code timeError;
        const auto written = fs::last_write_time(candidate, timeError);
        if (!timeError) others.emplace_back(written, candidate);
    }
    if (others.size() + 1 <= keep) return;
    std::sort(others.begin(), others.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = keep > 0 ? keep - 1 : 0; i < others.size(); ++i) fs::remove(others[i].second, error);
}

}  // namespace platform::font_cache
