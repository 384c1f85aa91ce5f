// tulvar-plot end to end, with stand-in modules loaded through dlopen.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/json_io.h"

namespace tulvar_host {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Makes one shell word of any text. A single quote cannot stand inside single quotes, so it closes
// them, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A file that cannot be opened reads as an empty string, so a comparison with non-empty text also
// fails when the file is missing.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Outcome {
    // The exit status, or -1 if the shell that ran the command did not exit normally.
    int status;
    std::string out, err;
};

// Gives each test a folder of its own, in which Write puts the input and Run leaves the captured
// output of the program.
class PlotCommandTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests apart when they run at the same time in
        // several processes. What an earlier run left under the same name is removed before the
        // folder is made.
        folder = fs::path(testing::TempDir()) / ("tulvar_plot_" + std::to_string(getpid()) + "_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Replaces a file of that name. A name such as sub/a.json needs its folder to exist already,
    // because the stream does not create one.
    fs::path Write(const std::string& name, const std::string& text) {
        const fs::path path = folder / name;
        std::ofstream(path) << text;
        return path;
    }

    // Runs the program through the shell and waits for it. Both output files are overwritten by
    // each call, so an Outcome holds the text itself and stays valid after the next Run.
    Outcome Run(const std::vector<std::string>& arguments, const std::string& program = TULVAR_PLOT_PATH) {
        std::string command = Quote(program);
        for (const std::string& argument : arguments) command.append(" ").append(Quote(argument));
        const fs::path out = folder / "stdout.txt", err = folder / "stderr.txt";
        command.append(" >").append(Quote(out)).append(" 2>").append(Quote(err));
        const int status = std::system(command.c_str());
        // std::system returns a wait status, not the exit code, so it has to be unpacked before it
        // can be compared.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out), ReadText(err)};
    }

    fs::path folder;
};

TEST_F(PlotCommandTest, ExitStatusAndMessages) {
    const struct {
        const char* what;
        const char* description;  // written to desc.json; null: none
        std::vector<std::string> arguments;
        int status;
        const char* message;  // expected in stderr
    } cases[] = {
        {"plug-in leaves the result", R"({"FAKE_MODE": "none"})", {"--plugin", FAKE_PLUGIN_PATH}, 2, "wrote no file"},
        {"named file is missing", R"({"FAKE_MODE": "missing"})", {"--plugin", FAKE_PLUGIN_PATH}, 2, "does not exist"},
        {"not JSON", "{\n  \"PIC_WIDTH\": 800,\n  \"X\": oops\n}", {"--plugin", FAKE_PLUGIN_PATH}, 1, "desc.json:3:8: "},
        {"number beyond a double", "{\n  \"CHART_MAX_X\": 1e400\n}", {"--plugin", FAKE_PLUGIN_PATH}, 1, "desc.json:2:18: number overflow"},
        {"not an object", "[1, 2]", {"--plugin", FAKE_PLUGIN_PATH}, 1, "must be a JSON object"},
        {"missing module", "{}", {"--plugin", "/nonexistent/tulvar_plugin.so"}, 1, "/nonexistent/tulvar_plugin.so"},
        {"module without factory", "{}", {"--plugin", NO_FACTORY_PATH}, 1, "has no function Createtulvar_plugin"},
        {"unknown option", "{}", {"--frobnicate"}, 1, "unknown option --frobnicate"},
        {"missing argument", "{}", {"--plugin"}, 1, "option --plugin needs an argument"},
        {"prefix the tree cannot hold", "{}", {"--plugin", FAKE_PLUGIN_PATH, "--prefix", "A[1]"}, 1, "--prefix A[1]"},
        {"malformed prefix", "{}", {"--plugin", FAKE_PLUGIN_PATH, "--prefix", "A..B"}, 1, "--prefix A..B"},
        {"no description file", nullptr, {"--plugin", FAKE_PLUGIN_PATH}, 1, "desc.json: cannot open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path description = folder / "desc.json";
        // Without this the last case, which has no description, would find the file of the case
        // before it.
        fs::remove(description);
        if (c.description != nullptr) Write("desc.json", c.description);
        std::vector<std::string> arguments = {description};  // options may follow it
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const Outcome outcome = Run(arguments);
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        // The first line break has to be the last character, which means exactly one line. For
        // empty output both sides wrap to npos and agree, so it is the message check above that
        // catches silence.
        EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "one line: " << outcome.err;
        EXPECT_EQ(outcome.out, "");
        // desc.txt is where a successful run puts its plot for desc.json, so a failed one must not
        // leave it behind.
        EXPECT_FALSE(fs::exists(folder / "desc.txt"));
    }
}

// Once rendered with status 0 (what followed the NUL was ignored) or refused as "unexpected end
// of input" without saying why.
TEST_F(PlotCommandTest, RefusesWhatIsNotJsonTextAndSaysWhatItFound) {
    // The bytes are std::string with the s suffix because a plain C string would end at the first
    // NUL. Offsets count from 0 and columns from 1: the object is 34 bytes long, so a NUL right
    // after it is at offset 34, column 35.
    const struct {
        const char* what;
        std::string bytes;  // written to desc.json; empty: desc.json is a folder
        const char* message;
    } cases[] = {
        {"NUL after the object", "{\"PIC_WIDTH\":300,\"PIC_HEIGHT\":200}\0garbage"s,
         "desc.json:1:35: a NUL byte at offset 34 after the JSON value"},
        {"NUL inside the object", "{\"PIC_WIDTH\":300,\0\"PIC_HEIGHT\":200}"s, "desc.json:1:18: a NUL byte at offset 17"},
        {"only NULs", std::string(64, '\0'), "desc.json:1:1: a NUL byte at offset 0"},
        {"a folder", "", "desc.json: is a folder, not a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path description = folder / "desc.json";
        // remove_all takes away a file as well as a folder; desc.json can be either here.
        fs::remove_all(description);
        if (c.bytes.empty()) fs::create_directory(description);
        else std::ofstream(description, std::ios::binary) << c.bytes;
        const Outcome outcome = Run({"--plugin", FAKE_PLUGIN_PATH, description});
        EXPECT_EQ(outcome.status, 1) << outcome.err;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.out, "");
        EXPECT_FALSE(fs::exists(folder / "desc.txt"));
    }
}

// The base may come from the description or from either spelling of the option; the .txt is added
// to it in each case. Standard output must hold the path of the written file and nothing else, so
// that a script can use it as it is.
TEST_F(PlotCommandTest, ReportsTheWrittenFile) {
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        const char* written;  // relative to the folder
    } cases[] = {
        {"default output", {}, "desc.txt"},
        {"-o", {"-o", "{dir}/out/picture"}, "out/picture.txt"},
        {"--output=", {"--output={dir}/out/other"}, "out/other.txt"},
    };
    fs::create_directories(folder / "out");
    const fs::path description = Write("desc.json", R"({"PIC_WIDTH": 800})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments = {"--plugin", FAKE_PLUGIN_PATH};
        for (std::string argument : c.arguments) {
            // The 5 is the length of {dir}, which stands for the test's folder in the table.
            if (const auto at = argument.find("{dir}"); at != std::string::npos) argument.replace(at, 5, folder.string());
            arguments.push_back(argument);
        }
        arguments.push_back(description);
        const Outcome outcome = Run(arguments);
        const fs::path written = folder / c.written;
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, written.string() + "\n");
        EXPECT_EQ(ReadText(written), "fake plot\n");
    }
}

// A plug-in without "reset" gets a new object for each request; a description that cannot be
// read is told of and the others still render.
TEST_F(PlotCommandTest, SeveralDescriptionsInOneCall) {
    fs::create_directories(folder / "sub");
    fs::create_directories(folder / "out");
    const fs::path first = Write("a.json", R"({"PIC_WIDTH": 800})");
    const fs::path broken = Write("b.json", R"({"PIC_WIDTH": 800)");
    const fs::path second = Write("sub/a.json", R"({"PIC_WIDTH": 600})");
    // One job and three must give the same report: the order on standard output follows the
    // arguments, not which request finished first.
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        // Both good descriptions are called a.json, so in the shared output folder the second
        // becomes a-2.txt. The broken one between them lacks its closing brace; it turns the
        // status to 1 but stops neither neighbour.
        const Outcome outcome = Run({"--plugin", FAKE_PLUGIN_PATH, "-j", jobs, "-o", (folder / "out").string(), first,
                                     broken, second});
        EXPECT_EQ(outcome.status, 1) << outcome.err;
        EXPECT_EQ(outcome.out, (folder / "out" / "a.txt").string() + "\n" + (folder / "out" / "a-2.txt").string() + "\n");
        EXPECT_NE(outcome.err.find("bad description: " + broken.string() + ":1:"), std::string::npos) << outcome.err;
        EXPECT_EQ(ReadText(folder / "out" / "a-2.txt"), "fake plot\n");
    }
    // One tree file cannot hold the trees of two requests, so the call is refused even though both
    // descriptions are good.
    const Outcome treeOut = Run({"--plugin", FAKE_PLUGIN_PATH, "--tree-out", folder / "t.json", first, second});
    EXPECT_EQ(treeOut.status, 1);
    EXPECT_NE(treeOut.err.find("--tree-out writes the tree of one request"), std::string::npos) << treeOut.err;
}

TEST_F(PlotCommandTest, TreeOutHoldsTheDescriptionAndTheResults) {
    const struct {
        const char* prefix;
        const char* resultsAt;
    } cases[] = {{"", ""}, {"REQUEST.PLOT", "REQUEST.PLOT."}};
    // Values that are easily damaged on the way through the tree and back to text: a fraction with
    // no exact binary form, the largest double, a negative zero and letters outside ASCII.
    const std::string descriptionText =
        R"({"PIC_WIDTH": 800, "X": 0.1, "DATA": [{"X": 1.7976931348623157e308, "Y": -0.0}], "LABEL": "Q [m³/h]"})";
    const fs::path description = Write("desc.json", descriptionText);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        const fs::path treeOut = folder / "tree.json";
        const Outcome outcome = Run({"--plugin", FAKE_PLUGIN_PATH, "--prefix", c.prefix, "--tree-out", treeOut, description});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        auto tree = ReadDescriptionFile(treeOut);
        ASSERT_TRUE(std::holds_alternative<Document>(tree)) << std::get<ParseError>(tree).message;
        nlohmann::json expected = nlohmann::json::parse(descriptionText);
        // The tree must hold the description plus what the plug-in set, and nothing more. One
        // third is compared exactly, so it has to be written with enough digits to read back as
        // the same double.
        expected["CHART_PATH"] = (folder / "desc.txt").string();
        expected["FAKE_THIRD"] = 1.0 / 3.0;
        const nlohmann::json whole = std::get<Document>(tree).ToJson();
        // With a prefix, description and results both sit below REQUEST.PLOT; without one they are
        // at the root.
        const nlohmann::json& placed = *c.prefix == '\0' ? whole : whole["REQUEST"]["PLOT"];
        EXPECT_EQ(placed, expected);
        // Needed besides the comparison above, because -0.0 == 0.0 holds and a lost sign would go
        // unnoticed there.
        EXPECT_TRUE(std::signbit(placed["DATA"][0]["Y"].get<double>()));
    }
}

// A tree that cannot be written whole leaves the one from the last run; a link is replaced.
TEST_F(PlotCommandTest, TreeOutIsWrittenWholeOrNotAtAll) {
    // Makes the tree larger than the limit below: 3000 numbers take more than 13 KB even without
    // spaces, while 8 blocks of 512 bytes are 4 KB.
    std::string numbers = "0";
    for (int i = 1; i < 3000; ++i) numbers += ", " + std::to_string(i);
    const fs::path description = Write("desc.json", R"({"PIC_WIDTH": 800, "DATA": [{"X": [)" + numbers + "]}]}");
    const fs::path treeOut = folder / "tree.json";
    const std::string good = "{\"from\": \"the last run\"}\n";
    // An ignored XFSZ stays ignored across exec, so the write past the limit fails with an error
    // that the program can report. Left at its default, the signal kills the program in the middle
    // of writing, and it can print nothing; the empty message then matches whatever is there.
    const struct {
        const char* what;
        const char* limit;  // shell commands before the run
        bool link;          // tree.json is a link to other.json
        int status;
        const char* message;
    } cases[] = {
        {"file-size limit", "ulimit -f 8; trap '' XFSZ", false, 1, "tree.json: cannot write: File too large"},
        {"killed by the limit", "ulimit -f 8", false, 128 + SIGXFSZ, ""},  // as the shell reports it
        {"link to a file", "", true, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes a link itself and not its target, and clears the way for create_symlink, which
        // fails if the name exists.
        fs::remove(treeOut);
        std::ofstream(folder / "other.json") << good;
        if (c.link) fs::create_symlink(folder / "other.json", treeOut);
        else std::ofstream(treeOut) << good;
        // The shell takes the first argument after the script as $0, here the program, and the
        // rest as $@. The line break before exec also works when the limit is empty, where a
        // semicolon would be a syntax error.
        const Outcome outcome = Run({"-c", std::string(c.limit) + "\nexec \"$0\" \"$@\"", TULVAR_PLOT_PATH,
                                     "--plugin", FAKE_PLUGIN_PATH, "--tree-out", treeOut, description}, "/bin/sh");
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        // For the link this shows that the tree was not written through it into its target.
        EXPECT_EQ(ReadText(folder / "other.json"), good);
        if (c.status == 0) {
            // symlink_status looks at the name itself; status would follow a link and report a
            // regular file in both cases.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(treeOut)));
            EXPECT_TRUE(std::holds_alternative<Document>(ReadDescriptionFile(treeOut)));
        } else {
            EXPECT_EQ(ReadText(treeOut), good);
        }
        // No partly written file may stay behind under a name that begins with .tree, not even
        // after the run that was killed. tree.json has no leading dot and so does not count.
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_EQ(entry.path().filename().string().rfind(".tree", 0), std::string::npos) << entry.path();
    }
}

TEST_F(PlotCommandTest, PluginDefaultsToTheExecutablesFolder) {
    // The copy stands in a folder without a module, so the first run must fail and name the path
    // it tried. Once the module is copied beside it, the same call succeeds without --plugin.
    fs::copy_file(TULVAR_PLOT_PATH, folder / "tulvar-plot");
    fs::permissions(folder / "tulvar-plot", fs::perms::owner_exec, fs::perm_options::add);
    const fs::path description = Write("desc.json", "{}");

    Outcome outcome = Run({description}, folder / "tulvar-plot");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find((folder / "tulvar_plugin.so").string()), std::string::npos) << outcome.err;

    fs::copy_file(FAKE_PLUGIN_PATH, folder / "tulvar_plugin.so");
    outcome = Run({description}, folder / "tulvar-plot");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, (folder / "desc.txt").string() + "\n");
}

TEST_F(PlotCommandTest, InformationNeedsNoDescription) {
    Outcome outcome = Run({"--plugin", FAKE_PLUGIN_PATH, "--version-info"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "getVersionInfo:\n  interfaceVersion: 1.0\n");
    outcome = Run({"--plugin", FAKE_PLUGIN_PATH, "--function-info"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.err.find("has no function getFunctionInfo"), std::string::npos) << outcome.err;
    outcome = Run({"--help"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.out.find("usage: tulvar-plot"), std::string::npos);
}

TEST(ParseCommandLine, Options) {
    // Covers an argument joined with = and one that follows as its own word. After -- a leading
    // dash no longer marks an option, so -desc.json is a description.
    const auto parsed = ParseCommandLine({"--plugin=p.so", "-o", "base", "--prefix", "A.B", "--tree-out", "t.json",
                                          "--version-info", "--function-info", "--", "-desc.json"});
    // The text after << is evaluated only when the check fails, that is when the variant does hold
    // the error string.
    ASSERT_TRUE(std::holds_alternative<CommandOptions>(parsed)) << std::get<std::string>(parsed);
    const CommandOptions& options = std::get<CommandOptions>(parsed);
    EXPECT_EQ(options.pluginPath, "p.so");
    EXPECT_EQ(options.outputBase, "base");
    EXPECT_EQ(options.prefix, "A.B");
    EXPECT_EQ(options.treeOut, "t.json");
    EXPECT_TRUE(options.versionInfo && options.functionInfo);
    EXPECT_EQ(options.descriptions, std::vector<std::string>{"-desc.json"});

    // Options may stand between descriptions, and a lone - is a description too. Repeated --format
    // options add up and a format named twice is kept once, at its first place: png,pdf and then
    // emf+,png give png, pdf, emf+.
    const auto batch = ParseCommandLine({"a.json", "--format", "png,pdf", "-", "--format=emf+,png", "-j", "3", "b.json"});
    ASSERT_TRUE(std::holds_alternative<CommandOptions>(batch)) << std::get<std::string>(batch);
    EXPECT_EQ(std::get<CommandOptions>(batch).descriptions, (std::vector<std::string>{"a.json", "-", "b.json"}));
    EXPECT_EQ(std::get<CommandOptions>(batch).formats, (std::vector<std::string>{"png", "pdf", "emf+"}));
    EXPECT_EQ(std::get<CommandOptions>(batch).jobs, 3u);

    // Each error is compared as a whole. A count must be a number to its end, so 2x is refused and
    // not read as 2, and the message uses the long name --jobs even where -j was given.
    const struct {
        std::vector<std::string> arguments;
        const char* error;
    } errors[] = {
        {{}, "no description given"},
        {{"-", "a.json", "-"}, "standard input (-) given more than once"},
        {{"--format", "png,", "a.json"}, "--format needs a format name between the commas"},
        {{"--jobs", "0", "a.json"}, "--jobs takes a count from 1 to 256, not 0"},
        {{"-j", "2x", "a.json"}, "--jobs takes a count from 1 to 256, not 2x"},
        {{"--help=yes"}, "option --help takes no argument"},
        {{"-o"}, "option -o needs an argument"},
        {{"-x", "a.json"}, "unknown option -x"},
    };
    for (const auto& c : errors) {
        SCOPED_TRACE(c.error);
        const auto failed = ParseCommandLine(c.arguments);
        ASSERT_TRUE(std::holds_alternative<std::string>(failed));
        EXPECT_EQ(std::get<std::string>(failed), c.error);
    }
}

}  // namespace
}  // namespace tulvar_host
