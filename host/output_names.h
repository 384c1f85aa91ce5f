// Where each request of one tulvar-plot call writes. A request is one description in one format;
// its output base is what makeFileName puts the extension after. Two requests of a call never
// get the same file: the later one's base gains "-2", "-3", ...
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tulvar_host {

// Whether the plug-in takes an IMAGE_FORMAT text as a file extension: 1 to 16 ASCII letters,
// digits and "+"; any other text counts as absent (png).
bool IsExtensionSafe(std::string_view imageFormat);

// The extension the plug-in gives a file of this IMAGE_FORMAT: the text itself, "emf" for "emf+",
// "png" for a text it cannot put into a path.
std::string FileExtension(std::string_view imageFormat);

// `name` without ".<extension>" at its end, when it ends so and more is left: "-o chart.png".
std::string WithoutExtension(std::string_view name, std::string_view extension);

struct PlannedRequest {
    std::size_t description = 0;        // index into the call's descriptions
    std::optional<std::string> format;  // from --format; none: the description's own
    std::string outputBase;
    // -o named the file and the format is the description's own: its extension, once known, is
    // left out of the base (WithoutExtension).
    bool dropOwnExtension = false;
};

// Every description in each format (a description's formats together, in the order given), or
// one request per description when `formats` is empty. `output` is -o: a folder when it ends in
// "/" or is one, else a file name, which needs a single description. The error is for a
// one-line message.
std::variant<std::vector<PlannedRequest>, std::string> PlanRequests(const std::vector<std::string>& descriptions,
                                                                    const std::vector<std::string>& formats,
                                                                    const std::optional<std::string>& output);

}  // namespace tulvar_host
