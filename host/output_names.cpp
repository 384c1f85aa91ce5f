/*
 * Turns the descriptions, formats and -o of a call into a list of requests with distinct output
 * bases. PlanRequests picks a base per description and lets Separate make these distinct, so the
 * files of one description share a suffix. It then expands the list by format and separates again,
 * this time with the extension in the key. The file system is asked only whether -o is a folder
 * and what the absolute place of a base is; nothing is created here.
 */
#include "host/output_names.h"

#include <algorithm>
#include <filesystem>
#include <unordered_set>

namespace tulvar_host {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxImageFormatLength = 16;
constexpr char kStandardInputBase[] = "stdin";

std::string DefaultBase(const std::string& description) {
    if (description == "-") return kStandardInputBase;
    return WithoutExtension(description, "json");
}

bool NamesFolder(const std::string& output) {
    std::error_code error;
    // The error-code overload makes a path that does not exist count as no folder instead of
    // throwing, so a folder still to be made needs the "/".
    return output.ends_with('/') || fs::is_directory(output, error);
}

// Two bases name the same file when they lead to the same place.
std::string PlaceKey(const std::string& base) {
    std::error_code error;
    // "a", "./a" and "x/../a" get one key this way, and the files need not exist.
    fs::path place = fs::absolute(base, error);
    if (error) place = base;
    return place.lexically_normal().string();
}

// `base` points into a container of the caller, which must not grow while holders exist: Separate
// writes the new name through it.
struct Holder {
    std::string* base;
    std::string extension;  // part of the key; empty: the file's is not known yet
};

std::string KeyOf(const std::string& base, const std::string& extension) {
    return extension.empty() ? PlaceKey(base) : PlaceKey(base) + "." + extension;
}

// The first holder of a key keeps its base; a later one takes the first "-N" whose key no other
// holds or would hold.
void Separate(const std::vector<Holder>& holders) {
    std::unordered_set<std::string> held, taken;
    // All wanted keys are gathered before a suffix is given out. For "a", "a", "a-2" the second
    // "a" finds "a-2" held and becomes "a-3", so the third keeps its name.
    for (const Holder& holder : holders) held.insert(KeyOf(*holder.base, holder.extension));
    for (const Holder& holder : holders) {
        if (taken.insert(KeyOf(*holder.base, holder.extension)).second) continue;
        for (unsigned n = 2;; ++n) {
            std::string candidate = *holder.base + "-" + std::to_string(n);
            const std::string key = KeyOf(candidate, holder.extension);
            if (held.count(key) == 0 && taken.insert(key).second) {
                *holder.base = std::move(candidate);
                break;
            }
        }
    }
}

}  // namespace

bool IsExtensionSafe(std::string_view imageFormat) {
    if (imageFormat.empty() || imageFormat.size() > kMaxImageFormatLength) return false;
    return std::all_of(imageFormat.begin(), imageFormat.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+';
    });
}

std::string FileExtension(std::string_view imageFormat) {
    if (!IsExtensionSafe(imageFormat)) return "png";
    if (imageFormat == "emf+") return "emf";
    return std::string(imageFormat);
}

std::string WithoutExtension(std::string_view name, std::string_view extension) {
    // The length test comes first, as it keeps both index expressions in range. "a.json" gives
    // "a", while ".json" and "dir/.json" stay whole because no file name would be left.
    if (name.size() > extension.size() + 1 && name.ends_with(extension) &&
        name[name.size() - extension.size() - 1] == '.' && name[name.size() - extension.size() - 2] != '/')
        return std::string(name.substr(0, name.size() - extension.size() - 1));
    return std::string(name);
}

std::variant<std::vector<PlannedRequest>, std::string> PlanRequests(const std::vector<std::string>& descriptions,
                                                                    const std::vector<std::string>& formats,
                                                                    const std::optional<std::string>& output) {
    const bool intoFolder = output && NamesFolder(*output);
    if (output && !intoFolder && descriptions.size() > 1)
        return "-o " + *output + " names one file, but " + std::to_string(descriptions.size()) +
               " descriptions were given; name a folder for them (ending in /)";

    // Descriptions first: all files of one share a base.
    std::vector<std::string> bases;
    for (const std::string& description : descriptions) {
        std::string base = DefaultBase(description);
        // The description's own folder is dropped, so "x/a.json" and "y/a.json" both give "out/a"
        // for "-o out/"; Separate then turns the second into "out/a-2".
        if (intoFolder) base = (fs::path(*output) / fs::path(base).filename()).string();
        else if (output) base = *output;
        bases.push_back(std::move(base));
    }
    std::vector<Holder> holders;
    for (std::string& base : bases) holders.push_back({&base, ""});
    Separate(holders);

    const bool named = output && !intoFolder;
    std::vector<PlannedRequest> requests;
    for (std::size_t d = 0; d < descriptions.size(); ++d) {
        if (formats.empty()) {
            requests.push_back({d, std::nullopt, bases[d], named});
            continue;
        }
        for (const std::string& format : formats) {
            std::string own = bases[d];
            // "-o chart.png --format png,pdf" names chart.png and chart.pdf.
            if (named)
                for (const std::string& other : formats)
                    if (own == bases[d]) own = WithoutExtension(bases[d], FileExtension(other));
            requests.push_back({d, format, own, false});
        }
    }
    // Then formats that give one extension ("emf" and "emf+").
    if (!formats.empty()) {
        // `requests` is complete by now, so pointers to its bases hold. `format` is set in all of
        // them, because `formats` is not empty.
        holders.clear();
        for (PlannedRequest& request : requests) holders.push_back({&request.outputBase, FileExtension(*request.format)});
        Separate(holders);
    }
    return requests;
}

}  // namespace tulvar_host
