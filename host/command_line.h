// The options of tulvar-plot.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tulvar_host {

// The description read from standard input is named so on the command line.
inline constexpr char kStandardInput[] = "-";

struct CommandOptions {
    bool help = false;
    bool versionInfo = false;
    bool functionInfo = false;
    bool strict = false;                    // warnings about the description make the status 1
    std::string pluginPath;                 // empty: tulvar_plugin.so beside the executable
    std::optional<std::string> outputBase;  // a file (one description) or a folder; see kUsage
    std::string prefix;                     // where the description lies in the tree
    std::optional<std::string> treeOut;
    std::vector<std::string> formats;  // each set as "IMAGE_FORMAT" under the prefix; empty: the description's
    unsigned jobs = 1;                 // plug-in objects rendering at once, one per thread
    std::vector<std::string> descriptions;  // paths, or kStandardInput
};

extern const char kUsage[];

// The arguments after the program name. An error names what is wrong, for a one-line message.
std::variant<CommandOptions, std::string> ParseCommandLine(const std::vector<std::string>& arguments);

}  // namespace tulvar_host
