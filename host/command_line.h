// The options of tulvar-plot.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tulvar_host {

struct CommandOptions {
    bool help = false;
    bool versionInfo = false;
    bool functionInfo = false;
    bool strict = false;                   // warnings about the description make the status 1
    std::string pluginPath;                // empty: tulvar_plugin.so beside the executable
    std::optional<std::string> outputBase;  // default: the description's path without ".json"
    std::string prefix;                    // where the description lies in the tree
    std::optional<std::string> treeOut;
    std::optional<std::string> imageFormat;  // set as "IMAGE_FORMAT" under the prefix
    std::optional<std::string> description;
};

extern const char kUsage[];

// The arguments after the program name. An error names what is wrong, for a one-line message.
std::variant<CommandOptions, std::string> ParseCommandLine(const std::vector<std::string>& arguments);

}  // namespace tulvar_host
