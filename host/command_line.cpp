/*
 * Turns a command line into a filled CommandOptions or a one-line error message, and holds the
 * usage text. ParseCommandLine walks the arguments once, left to right, sorting them into
 * descriptions and options. Options with a plain value are stored directly, while format lists and
 * job counts go through helpers that check them first. Errors travel as optional strings, where an
 * empty optional means success, and the first one ends the parse. Nothing here prints, exits or
 * opens a file.
 */
#include "host/command_line.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace tulvar_host {
namespace {

// "png,pdf": each format once, in the order given.
std::optional<std::string> AddFormats(std::string_view list, std::vector<std::string>& formats) {
    // Each turn cuts one name off the front. An empty list, a doubled comma or a trailing one
    // gives an empty name and so an error: "png," yields "png", then fails on the rest. The names
    // themselves are not checked against the known formats.
    for (;;) {
        const std::size_t comma = list.find(',');
        const std::string format(list.substr(0, comma));
        if (format.empty()) return std::string("--format needs a format name between the commas");
        if (std::find(formats.begin(), formats.end(), format) == formats.end()) formats.push_back(format);
        if (comma == std::string_view::npos) return std::nullopt;
        list.remove_prefix(comma + 1);
    }
}

constexpr unsigned kMaxJobs = 256;

// Writes jobs only on success, so a refused count leaves the earlier value in place.
std::optional<std::string> ParseJobs(std::string_view text, unsigned& jobs) {
    unsigned count = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), count);
    // from_chars skips no blanks, takes no plus sign and stops at the first non-digit, so the end
    // pointer must be compared too: "4x" parses as 4 but leaves the "x" and is refused. A number
    // too big for unsigned sets ec.
    if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() || count == 0 || count > kMaxJobs)
        return "--jobs takes a count from 1 to " + std::to_string(kMaxJobs) + ", not " + std::string(text);
    jobs = count;
    return std::nullopt;
}

}  // namespace

// The option names and defaults here are plain text, not tied to the parser, so a change to either
// needs the same change in the other.
const char kUsage[] =
    "usage: tulvar-plot [options] DESCRIPTION.json...\n"
    "\n"
    "Renders the chart that each plot description asks for with the plug-in and prints the path\n"
    "of each written file, in the order the descriptions were given. A description named - is\n"
    "read from standard input.\n"
    "\n"
    "options:\n"
    "  -o, --output NAME   the output path, without extension or with the format's own (chart or\n"
    "                      chart.png); a folder (ending in / or existing) takes every output under\n"
    "                      its description's name. Default: DESCRIPTION without .json beside it,\n"
    "                      \"stdin\" in the current folder for standard input\n"
    "  --format F[,F...]   output formats, each set as IMAGE_FORMAT in the description: png, jpeg,\n"
    "                      gif, tiff, bmp, emf, emf+, wmf, pdf or svg; several render each description\n"
    "                      once per format\n"
    "  -j, --jobs N        render N requests at once, each thread with a plug-in object of its own\n"
    "                      (default 1)\n"
    "  --plugin PATH       the plug-in module (default: tulvar_plugin.so beside tulvar-plot)\n"
    "  --prefix PATH       the tree path under which the description lies (default: the root)\n"
    "  --tree-out FILE     write the whole data tree as JSON after the request (one request only)\n"
    "  --strict            exit with status 1 when a request drew a warning\n"
    "  --version-info      print the plug-in's version information\n"
    "  --function-info     print the plug-in's functions\n"
    "  --help              print this text\n"
    "\n"
    "Two requests of one call never write the same file: a later one that would gets -2, -3, ...\n"
    "after its name. Every file is the same as the one a call of its own would write.\n"
    "\n"
    "After each request, warnings on standard error tell what the plug-in could not use: keys it\n"
    "never read (with the key it probably meant), values of another type than it reads (and what\n"
    "it used instead), names it does not know, blocks without points; and when no file was\n"
    "written, why. Warnings never change the picture or the tree. With many requests, a terminal\n"
    "shows a progress line.\n"
    "\n"
    "exit status: 0 every file was written, 1 bad input or usage (or, with --strict, a warning),\n"
    "2 the plug-in wrote no file; with several requests, the highest of theirs\n";

std::variant<CommandOptions, std::string> ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandOptions options;
    // Once set by "--", every later argument is a description, even one such as "--strict".
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // "-" alone is standard input, a description like any other.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            options.descriptions.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // "--name=value" and "--name value" alike
        std::string name = argument;
        // Kept optional so that "--prefix=" (an empty value) differs from "--prefix", which takes
        // the next argument.
        std::optional<std::string> inlineValue;
        // Only names with two dashes are split, at the first "=", so the value may contain more of
        // them. "-o=x" stays whole and ends as an unknown option.
        if (const auto equals = argument.find('='); argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            inlineValue = argument.substr(equals + 1);
        }
        const auto flag = [&](bool& target) -> std::optional<std::string> {
            if (inlineValue) return "option " + name + " takes no argument";
            target = true;
            return std::nullopt;
        };
        // Generic so that one lambda can fill any target a string can be assigned to.
        const auto value = [&](auto& target) -> std::optional<std::string> {
            if (inlineValue) {
                target = *inlineValue;
            } else if (i + 1 < arguments.size()) {
                // Moving i on keeps the loop from reading the value again as an argument of its
                // own. The value is taken as it stands, even with a leading dash.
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
            std::string list;
            error = value(list);
            // Repeated --format options add to one list, whereas a repeated --output or --jobs
            // replaces the earlier value.
            if (!error) error = AddFormats(list, options.formats);
        } else if (name == "-j" || name == "--jobs") {
            std::string count;
            error = value(count);
            if (!error) error = ParseJobs(count, options.jobs);
        } else {
            error = "unknown option " + name;
        }
        if (error) return *error;
    }
    // Tested after the loop, so the order of options and descriptions does not matter.
    if (!options.help && options.descriptions.empty() && !options.versionInfo && !options.functionInfo)
        return std::string("no description given");
    // Standard input can be read to its end only once, so a second "-" would find nothing left.
    const auto readsInput = [](const std::string& description) { return description == kStandardInput; };
    if (std::count_if(options.descriptions.begin(), options.descriptions.end(), readsInput) > 1)
        return std::string("standard input (-) given more than once");
    return options;
}

}  // namespace tulvar_host
