#include "host/command_line.h"

#include <string_view>

namespace tulvar_host {

const char kUsage[] =
    "usage: tulvar-plot [options] DESCRIPTION.json\n"
    "\n"
    "Renders the chart that a plot description asks for with the plug-in and prints the path of\n"
    "the written file.\n"
    "\n"
    "options:\n"
    "  -o, --output BASE   output path without extension (default: DESCRIPTION without .json)\n"
    "  --plugin PATH       the plug-in module (default: tulvar_plugin.so beside tulvar-plot)\n"
    "  --prefix PATH       the tree path under which the description lies (default: the root)\n"
    "  --format F          output format, set as IMAGE_FORMAT in the description: png, jpeg,\n"
    "                      gif, tiff, bmp, emf, emf+, wmf or pdf\n"
    "  --tree-out FILE     write the whole data tree as JSON after the request\n"
    "  --strict            exit with status 1 when the request drew a warning\n"
    "  --version-info      print the plug-in's version information\n"
    "  --function-info     print the plug-in's functions\n"
    "  --help              print this text\n"
    "\n"
    "After the request, warnings on standard error tell what the plug-in could not use: keys it\n"
    "never read (with the key it probably meant), values of another type than it reads (and what\n"
    "it used instead), names it does not know, blocks without points; and when no file was\n"
    "written, why. Warnings never change the picture or the tree.\n"
    "\n"
    "exit status: 0 a file was written, 1 bad input or usage (or, with --strict, a warning),\n"
    "2 the plug-in wrote no file\n";

std::variant<CommandOptions, std::string> ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandOptions options;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            if (options.description) return "more than one description given: " + argument;
            options.description = argument;
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // "--name=value" and "--name value" alike
        std::string name = argument;
        std::optional<std::string> inlineValue;
        if (const auto equals = argument.find('='); argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            inlineValue = argument.substr(equals + 1);
        }
        const auto flag = [&](bool& target) -> std::optional<std::string> {
            if (inlineValue) return "option " + name + " takes no argument";
            target = true;
            return std::nullopt;
        };
        const auto value = [&](auto& target) -> std::optional<std::string> {
            if (inlineValue) {
                target = *inlineValue;
            } else if (i + 1 < arguments.size()) {
                target = arguments[++i];
            } else {
                return "option " + name + " needs an argument";
            }
            return std::nullopt;
        };
        std::optional<std::string> error;
        if (name == "--help" || name == "-h") {
            error = flag(options.help);
        } else if (name == "--version-info") {
            error = flag(options.versionInfo);
        } else if (name == "--function-info") {
            error = flag(options.functionInfo);
        } else if (name == "--strict") {
            error = flag(options.strict);
        } else if (name == "--plugin") {
            error = value(options.pluginPath);
        } else if (name == "-o" || name == "--output") {
            error = value(options.outputBase);
        } else if (name == "--prefix") {
            error = value(options.prefix);
        } else if (name == "--tree-out") {
            error = value(options.treeOut);
        } else if (name == "--format") {
            error = value(options.imageFormat);
        } else {
            error = "unknown option " + name;
        }
        if (error) return *error;
    }
    if (!options.help && !options.description && !options.versionInfo && !options.functionInfo)
        return std::string("no description given");
    return options;
}

}  // namespace tulvar_host
