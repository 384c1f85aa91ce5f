// tulvar-plot renders several requests in one call: several descriptions, standard input, several
// formats, in parallel. Each file and each message is the one a call of its own gives.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/command_run.h"

namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) { return test_support::ReadWhole(path); }

// Only lines that begin with `start` are kept: rfind with position 0 can match nowhere but at the
// front. The default empty prefix keeps them all, and a final newline adds no empty entry, so a
// text of two ended lines gives two.
std::vector<std::string> Lines(const std::string& text, const char* start = "") {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(start, 0) == 0) lines.push_back(line);
    return lines;
}

class BatchTest : public testing::Test {
protected:
    using Outcome = test_support::CommandOutcome;

    static void SetUpTestSuite() { setenv("SOURCE_DATE_EPOCH", "1700000000", 1); }  // PDF dates

    void SetUp() override {
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        // Process id and test name keep tests that run at the same time in separate folders.
        // Process ids come round again, so a leftover folder of that name is cleared before use.
        folder = fs::temp_directory_path() / ("tulvar_batch_" + std::to_string(getpid()) + "_" + test->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // `input`: a file for standard input, or empty.
    Outcome Run(const std::vector<std::string>& arguments, const fs::path& input = {}) {
        return test_support::RunCommand(TULVAR_PLOT_PATH, arguments, folder, input);
    }

    fs::path Write(const std::string& name, const std::string& text) {
        const fs::path path = folder / name;
        std::ofstream(path) << text;
        return path;
    }

    fs::path folder;
};

fs::path Example(const char* name) { return fs::path(TULVAR_EXAMPLES_DIR) / (std::string(name) + ".json"); }

// One batch call renders five descriptions in four formats. Each of the 20 files is then made
// again by a call of its own and compared byte for byte, so the batch is checked against the
// command itself and needs no stored pictures.
TEST_F(BatchTest, EveryFileIsTheOneACallOfItsOwnWrites) {
    const std::vector<std::string> examples = {"fan_curve", "all_blocks", "texts"};
    const std::vector<std::string> formats = {"png", "emf", "emf+", "pdf"};
    fs::create_directories(folder / "single");
    // A copy of one example under another folder takes the same name in the output folder.
    fs::create_directories(folder / "copy");
    fs::copy_file(Example("texts"), folder / "copy" / "texts.json");

    // "-" stands for standard input, which Run fills with the bars example, and its place at the
    // front makes "stdin" the first name expected. The "/" at the end names the output as a
    // folder, not as the start of a file name.
    std::vector<std::string> arguments = {"-", "-o", (folder / "batch").string() + "/", "--format", "png,emf,emf+,pdf",
                                          "--jobs", "3"};
    for (const std::string& example : examples) arguments.push_back(Example(example.c_str()));
    arguments.push_back(folder / "copy" / "texts.json");
    fs::create_directories(folder / "batch");
    const Outcome batch = Run(arguments, Example("bars"));
    ASSERT_EQ(batch.status, 0) << batch.err;
    EXPECT_EQ(Lines(batch.err, "tulvar-plot: ").size(), 0u) << batch.err;

    // In the order given, each description in each format. The second of a name gets "-2", and
    // so does the second of an extension (emf and emf+), unless another request holds that name.
    std::vector<std::string> expected;
    // The pairs stand in the order of the arguments. The first "texts" would call its emf+ file
    // "texts-2.emf", but the copied description already has the name "texts-2", so it becomes
    // "texts-3.emf"; the copy's own emf+ file is "texts-2-2.emf".
    const std::pair<const char*, const char*> names[] = {
        {"stdin", "stdin-2"}, {"fan_curve", "fan_curve-2"}, {"all_blocks", "all_blocks-2"},
        {"texts", "texts-3"}, {"texts-2", "texts-2-2"}};
    for (const auto& [name, second] : names) {
        const fs::path base = folder / "batch" / name;
        for (const fs::path& file : {fs::path(base) += ".png", fs::path(base) += ".emf",
                                     folder / "batch" / (std::string(second) + ".emf"), fs::path(base) += ".pdf"})
            expected.push_back(file.string());
    }
    // Three jobs may finish in a different order, yet the paths must be printed in the order
    // given. The test stops here on a mismatch, since the loops below take their files from this
    // list.
    ASSERT_EQ(Lines(batch.out), expected) << batch.out;

    // The index walks `expected` in step with both loops, so `sources` must keep the order of
    // `names`, and `formats` that of the --format list. Index 6 is the second source in the third
    // format: fan_curve as emf+, hence fan_curve-2.emf.
    std::size_t index = 0;
    const std::vector<fs::path> sources = {Example("bars"), Example("fan_curve"), Example("all_blocks"),
                                           Example("texts"), folder / "copy" / "texts.json"};
    for (const fs::path& source : sources) {
        for (const std::string& format : formats) {
            const fs::path written = expected[index++];
            SCOPED_TRACE(written.string() + " from " + source.string() + " as " + format);
            // The lone call gets the batch's file name without its extension, so "texts-3.emf" is
            // asked for as "texts-3" and comes back under the same name. The separate folder keeps
            // it from overwriting the file it is compared with.
            const fs::path single = folder / "single" / written.filename();
            const Outcome alone = Run({source, "-o", single.parent_path() / single.stem(), "--format", format});
            ASSERT_EQ(alone.status, 0) << alone.err;
            ASSERT_EQ(Lines(alone.out), std::vector<std::string>{single.string()});
            const std::string bytes = ReadBytes(written);
            EXPECT_FALSE(bytes.empty());
            // Compared inside EXPECT_TRUE because EXPECT_EQ would print both binary files on a
            // mismatch.
            EXPECT_TRUE(bytes == ReadBytes(single)) << "differs from a call of its own";
        }
    }
}

// A request that leaves out the picture's size and margins gets the defaults, not what the
// request before it on the same plug-in object gave.
TEST_F(BatchTest, EachRequestStartsFromTheDefaults) {
    const fs::path plain = Write("plain.json", R"({"DATA": [{"DATA": [{"X": 0, "Y": 2}, {"X": 5, "Y": 7}]}]})");
    const Outcome alone = Run({plain, "-o", folder / "alone"});
    ASSERT_EQ(alone.status, 0) << alone.err;
    fs::create_directories(folder / "batch");
    // fan_curve goes first and one job runs the requests in turn, so a size or margin it left
    // behind would show in plain.png.
    const Outcome batch = Run({Example("fan_curve"), plain, "-o", (folder / "batch").string() + "/", "--jobs", "1"});
    ASSERT_EQ(batch.status, 0) << batch.err;
    EXPECT_TRUE(ReadBytes(folder / "alone.png") == ReadBytes(folder / "batch" / "plain.png"));
}

// A description that asks for no file or holds mistakes is told of as if it were alone; the
// others render, and the status is the highest of theirs.
TEST_F(BatchTest, MessagesAndStatusArePerRequest) {
    const std::string curve = R"("DATA": [{"DATA": [{"X": 0, "Y": 2}, {"X": 5, "Y": 7}, {"X": 10, "Y": 4}]}])";
    const fs::path good = Write("good.json", "{" + curve + "}");
    const fs::path mistaken = Write("mistaken.json", "{\"PIC_WIDHT\": 300, \"LINEWIDTH_MIN\": \"2\", " + curve + "}");
    const fs::path svg = Write("jpg.json", "{\"IMAGE_FORMAT\": \"jpg\", " + curve + "}");
    const fs::path broken = Write("broken.json", "{" + curve);

    // The expected status is the highest a description gives. Under --strict, good gives 0 and
    // mistaken 1, hence 1; with jpg.json, which yields no file and gives 2, it is 2.
    const struct {
        const char* what;
        std::vector<fs::path> descriptions;
        std::vector<std::string> options;
        int status;
    } cases[] = {
        {"all written", {good, mistaken}, {}, 0},
        {"a warning, strict", {good, mistaken}, {"--strict"}, 1},
        {"one bad, one without file", {mistaken, broken, svg, good}, {"--jobs", "4"}, 2},
        {"without file, strict", {svg, mistaken}, {"--strict", "-j", "2"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string aloneErr, aloneOut;
        for (const fs::path& description : c.descriptions) {
            std::vector<std::string> arguments = {description};
            arguments.insert(arguments.end(), c.options.begin(), c.options.end());
            const Outcome alone = Run(arguments);
            aloneErr += alone.err;
            aloneOut += alone.out;
        }
        std::vector<std::string> arguments(c.descriptions.begin(), c.descriptions.end());
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Outcome batch = Run(arguments);
        EXPECT_EQ(batch.status, c.status) << batch.err;
        // The lone runs are joined in the order of the descriptions, so this also holds the batch
        // to that order with four jobs. Lines without the command's prefix are left out of the
        // comparison.
        EXPECT_EQ(Lines(batch.err, "tulvar-plot: "), Lines(aloneErr, "tulvar-plot: "));
        EXPECT_EQ(batch.out, aloneOut);
    }
}

// An extension is taken off the output name only if it belongs to a requested format: "chart.png"
// with png and pdf gives chart.png and chart.pdf, while with pdf alone it stays part of the name
// and gives chart.png.pdf.
TEST_F(BatchTest, AnOutputNameMayEndInTheFormatsExtension) {
    const std::string curve = R"("DATA": [{"DATA": [{"X": 0, "Y": 2}, {"X": 5, "Y": 7}]}])";
    const fs::path pdf = Write("pdf.json", "{\"IMAGE_FORMAT\": \"pdf\", " + curve + "}");
    const fs::path plain = Write("plain.json", "{" + curve + "}");
    const struct {
        fs::path description;
        std::string output;
        std::vector<std::string> options;
        std::vector<std::string> written;
    } cases[] = {
        {pdf, "chart.pdf", {}, {"chart.pdf"}},
        {pdf, "chart.png", {}, {"chart.png.pdf"}},
        {plain, "chart.png", {}, {"chart.png"}},
        {plain, "chart.png", {"--format", "png,pdf"}, {"chart.png", "chart.pdf"}},
        {plain, "chart", {"--format", "pdf"}, {"chart.pdf"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> arguments = {c.description, "-o", folder / c.output};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Outcome outcome = Run(arguments);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        std::vector<std::string> expected;
        for (const std::string& name : c.written) expected.push_back(folder / name);
        EXPECT_EQ(Lines(outcome.out), expected);
        for (const std::string& name : expected) EXPECT_TRUE(fs::is_regular_file(name)) << name;
    }
}

}  // namespace
