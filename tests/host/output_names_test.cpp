// Where the requests of one call write: a name per description and format, -o as a file or a
// folder, and never one file for two requests.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/output_names.h"

namespace tulvar_host {
namespace {

namespace fs = std::filesystem;

// The expected side of the plans below: a PlannedRequest cut down to three plain values, so that a
// case can be written in nested braces and compared with ==.
struct Planned {
    // The defaults let a case give only what differs: {"a/fan"} is a base with the description's
    // own format and no extension to drop.
    Planned(std::string b, std::string f = "", bool drop = false)
        : base(std::move(b)), format(std::move(f)), dropOwnExtension(drop) {}

    std::string base;
    std::string format;  // empty: the description's own
    // True in one case below, -o out/chart with no format asked for; chart.v2, which comes with a
    // format, expects false.
    bool dropOwnExtension;

    bool operator==(const Planned&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Planned& planned) {
    return out << planned.base << " as " << (planned.format.empty() ? "own" : planned.format)
               << (planned.dropOwnExtension ? " (drop own extension)" : "");
}

// Flattens what PlanRequests returns. An error becomes a recorded failure and an empty plan, which
// no case expects, instead of an exception from std::get.
std::vector<Planned> Plan(const std::vector<std::string>& descriptions, const std::vector<std::string>& formats,
                          const std::optional<std::string>& output) {
    auto planned = PlanRequests(descriptions, formats, output);
    if (const auto* error = std::get_if<std::string>(&planned)) {
        ADD_FAILURE() << *error;
        return {};
    }
    std::vector<Planned> plain;
    for (const PlannedRequest& request : std::get<std::vector<PlannedRequest>>(planned))
        plain.push_back({request.outputBase, request.format.value_or(""), request.dropOwnExtension});
    return plain;
}

TEST(OutputNames, EachRequestGetsAFileOfItsOwn) {
    // Must exist on disk before planning: one case passes it as -o without a closing slash and
    // still expects it to be taken as a folder.
    const std::string dir = (fs::temp_directory_path() / ("tulvar_names_" + std::to_string(getpid()))).string();
    fs::create_directories(dir);
    // A clash is judged by the resulting file: emf and emf+ both give .emf, so the second becomes
    // fan-2, while EMF keeps fan. A new name also skips those held by later requests: with out/fan
    // taken and out/fan-2 wanted by the third description, the second gets out/fan-3.
    const struct {
        const char* what;
        std::vector<std::string> descriptions;
        std::vector<std::string> formats;
        std::optional<std::string> output;
        std::vector<Planned> expected;
    } cases[] = {
        {"beside the description", {"a/fan.json", "pump"}, {}, {}, {{"a/fan"}, {"pump"}}},
        {"standard input", {"-"}, {"pdf"}, {}, {{"stdin", "pdf"}}},
        {"each format", {"fan.json"}, {"png", "pdf"}, {}, {{"fan", "png"}, {"fan", "pdf"}}},
        {"-o without extension", {"fan.json"}, {}, "out/chart", {{"out/chart", "", true}}},
        {"-o with a requested format's extension", {"fan.json"}, {"png", "pdf"}, "chart.png",
         {{"chart", "png"}, {"chart", "pdf"}}},
        {"-o with another extension", {"fan.json"}, {"png"}, "chart.v2", {{"chart.v2", "png"}}},
        {"-o as a new folder", {"a/fan.json", "-"}, {}, "out/", {{"out/fan"}, {"out/stdin"}}},
        {"-o as an existing folder", {"a/fan.json"}, {"png"}, dir, {{dir + "/fan", "png"}}},
        {"same name from two folders", {"a/fan.json", "b/fan.json", "c/fan.json"}, {}, "out/",
         {{"out/fan"}, {"out/fan-2"}, {"out/fan-3"}}},
        {"a description given twice, in other words", {"fan.json", "./fan.json", "fan"}, {"png"}, {},
         {{"fan", "png"}, {"./fan-2", "png"}, {"fan-3", "png"}}},
        {"formats that share an extension", {"fan.json"}, {"emf", "emf+", "EMF"}, {},
         {{"fan", "emf"}, {"fan-2", "emf+"}, {"fan", "EMF"}}},
        {"a renamed request avoids names that others hold", {"x/fan.json", "fan.json", "fan-2.json"}, {}, "out/",
         {{"out/fan"}, {"out/fan-3"}, {"out/fan-2"}}},
        {"without --format, one base is one file whatever the descriptions ask for", {"fan.json", "fan"}, {}, {}, {{"fan"}, {"fan-2"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Plan(c.descriptions, c.formats, c.output), c.expected);
    }
    fs::remove_all(dir);
}

TEST(OutputNames, AFileNameNeedsASingleDescription) {
    const auto planned = PlanRequests({"a.json", "b.json"}, {"png"}, "chart.png");
    ASSERT_TRUE(std::holds_alternative<std::string>(planned));
    EXPECT_EQ(std::get<std::string>(planned),
              "-o chart.png names one file, but 2 descriptions were given; name a folder for them (ending in /)");
}

// A format name of 16 letters is still used as the extension; one of 17, an empty one or one with
// a path in it falls back to png. Only the lower-case emf+ is shortened to emf.
TEST(OutputNames, ExtensionsAreThoseThePluginGives) {
    const struct {
        const char* format;
        const char* extension;
    } cases[] = {
        {"png", "png"}, {"PDF", "PDF"}, {"emf+", "emf"}, {"EMF+", "EMF+"},
        {"", "png"}, {"../x", "png"}, {"abcdefghijklmnopq", "png"}, {"abcdefghijklmnop", "abcdefghijklmnop"},
    };
    for (const auto& c : cases) EXPECT_EQ(FileExtension(c.format), c.extension) << c.format;
    EXPECT_EQ(WithoutExtension("chart.png", "png"), "chart");
    // Cutting .png here would leave a folder with no file name, so the base stays whole.
    EXPECT_EQ(WithoutExtension("out/.png", "png"), "out/.png");
    EXPECT_EQ(WithoutExtension(".png", "png"), ".png");
    EXPECT_EQ(WithoutExtension("chart.pdf", "png"), "chart.pdf");
    EXPECT_EQ(WithoutExtension("chartpng", "png"), "chartpng");
}

}  // namespace
}  // namespace tulvar_host
