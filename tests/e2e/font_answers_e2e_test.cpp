// A process whose texts an earlier process learnt draws them from what that process kept, without
// fontconfig and Pango: every file must be the one a process that learnt them itself writes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/command_run.h"

namespace {

namespace fs = std::filesystem;

class FontAnswers : public testing::Test {
protected:
    void SetUp() override {
        setenv("SOURCE_DATE_EPOCH", "1700000000", 1);  // PDF dates
        folder = fs::temp_directory_path() /
                 ("tulvar_font_answers_" + std::to_string(getpid()) + "_" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        unsetenv("XDG_CACHE_HOME");
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Renders `description` in every format of `formats` with the answers kept in `cache`;
    // the files' bytes, one string per format.
    std::vector<std::string> Render(const fs::path& description, const std::string& cache,
                                    const std::vector<std::string>& formats) {
        setenv("XDG_CACHE_HOME", (folder / cache).c_str(), 1);
        std::vector<std::string> files;
        for (const std::string& format : formats) {
            const fs::path out = folder / ("out_" + cache + "." + format);
            const auto outcome = test_support::RunCommand(
                TULVAR_PLOT_PATH, {description.string(), "--format", format, "-o", out.string()}, folder);
            EXPECT_EQ(outcome.status, 0) << description << " " << format << ": " << outcome.err;
            files.push_back(test_support::ReadWhole(out));
            EXPECT_FALSE(files.back().empty()) << description << " " << format;
        }
        return files;
    }

    // Whether a process rendering `description` loaded the text layout module or Pango.
    bool LoadsTextLayout(const fs::path& description, const std::string& cache, const std::string& format) {
        setenv("XDG_CACHE_HOME", (folder / cache).c_str(), 1);
        setenv("LD_DEBUG", "files", 1);
        const auto outcome = test_support::RunCommand(
            TULVAR_PLOT_PATH, {description.string(), "--format", format, "-o", (folder / "out").string()}, folder);
        unsetenv("LD_DEBUG");
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_NE(outcome.err.find("libcairo"), std::string::npos);  // the loader did say what it loaded
        return outcome.err.find("tulvar_text_layout.so") != std::string::npos ||
               outcome.err.find("libpango") != std::string::npos;
    }

    // The one answers file a process left under `cache`; empty when there is none or more.
    fs::path AnswersFile(const std::string& cache) const {
        std::vector<fs::path> files;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder / cache / "tulvar", error))
            if (entry.path().filename().string().starts_with("font-answers-")) files.push_back(entry.path());
        return files.size() == 1 ? files[0] : fs::path();
    }

    fs::path folder;
};

const std::vector<std::string> kFormats = {"png", "pdf", "emf"};

// The formats whose files differ, rather than the files' bytes.
std::vector<std::string> Differing(const std::vector<std::string>& a, const std::vector<std::string>& b,
                                   const std::vector<std::string>& formats = kFormats) {
    std::vector<std::string> differing;
    for (size_t i = 0; i < formats.size(); ++i)
        if (i >= a.size() || i >= b.size() || a[i] != b[i]) differing.push_back(formats[i]);
    return differing;
}

TEST_F(FontAnswers, EveryExampleIsTheSameFromKeptAnswers) {
    for (const auto& entry : fs::directory_iterator(TULVAR_EXAMPLES_DIR)) {
        if (entry.path().extension() != ".json") continue;
        SCOPED_TRACE(entry.path().filename().string());
        const std::string cache = "cache_" + entry.path().stem().string();
        const auto learning = Render(entry.path(), cache, kFormats);
        ASSERT_FALSE(AnswersFile(cache).empty());
        EXPECT_EQ(Differing(Render(entry.path(), cache, kFormats), learning), std::vector<std::string>{});
    }
}

// Answers kept for other texts: a new size, a new face and characters no earlier text had, some
// of them only in a fallback face, still come out as a process without kept answers draws them.
TEST_F(FontAnswers, TextsTheKeptAnswersDoNotCoverAreDrawnAsWithout) {
    const fs::path first = fs::path(TULVAR_EXAMPLES_DIR) / "pump_operating_point.json";
    const fs::path other = folder / "other_texts.json";
    std::ofstream(other) << R"({
  "PIC_WIDTH": 400, "PIC_HEIGHT": 300, "FONTNAME_TEXT": "Courier New", "FONTSIZE_TEXT": 17,
  "LABEL_X": "Förderstrom Q [m³/h] – 流量", "LABEL_Y": "Höhe H ≈ 10 m",
  "CHART_MIN_X": 0, "CHART_MAX_X": 10, "CHART_STEP_X": 2, "CHART_MIN_Y": 0, "CHART_MAX_Y": 10, "CHART_STEP_Y": 2,
  "TEXT_DATA": [{ "FONTNAME": "Arial", "FONTSIZE": 23,
                  "DATA": [{ "X": 2, "Y": 8, "TEXT": "Ωmega ✓ 漢字 Zürich" }] }]
})";
    const auto fresh = Render(other, "fresh", kFormats);
    (void)Render(first, "kept", kFormats);
    EXPECT_EQ(Differing(Render(other, "kept", kFormats), fresh), std::vector<std::string>{});
    // now from what the run before learnt too
    EXPECT_EQ(Differing(Render(other, "kept", kFormats), fresh), std::vector<std::string>{});
}

// What the kept answers are for: a process whose texts they cover maps none of Pango's libraries.
TEST_F(FontAnswers, AProcessWhoseTextsAreKeptLoadsNoTextLayout) {
    const fs::path description = fs::path(TULVAR_EXAMPLES_DIR) / "pump_operating_point.json";
    auto loaded = [&](const std::string& format) { return LoadsTextLayout(description, "kept", format); };
    EXPECT_TRUE(loaded("png"));  // nothing kept yet
    EXPECT_FALSE(loaded("png"));
    (void)loaded("pdf");  // the page may ask for a font the picture did not
    EXPECT_FALSE(loaded("pdf"));
}

// Every process reads the whole file, so it stays small however many sizes requests ask for, and
// keeps what the latest process used.
TEST_F(FontAnswers, TheFileKeepsABoundedNumberOfFontsTheLatestUsedFirst) {
    auto fontsIn = [&](const std::string& cache) {
        const std::string file = test_support::ReadWhole(AnswersFile(cache));
        size_t count = 0;
        for (size_t at = file.find("\nfont\t"); at != std::string::npos; at = file.find("\nfont\t", at + 1)) ++count;
        return count;
    };
    const fs::path many = folder / "many_sizes.json";
    {
        std::ofstream out(many);
        out << R"({"PIC_WIDTH": 300, "PIC_HEIGHT": 200, "CHART_MIN_X": 0, "CHART_MAX_X": 10, "CHART_MIN_Y": 0,
                   "CHART_MAX_Y": 10, "TEXT_DATA": [)";
        for (int size = 6; size < 106; ++size)
            out << (size > 6 ? "," : "") << R"({"FONTSIZE": )" << size << R"(, "DATA": [{"X": 1, "Y": 1, "TEXT": "a"}]})";
        out << "]}";
    }
    const auto fresh = Render(many, "fresh", {"png"});
    EXPECT_LE(fontsIn("fresh"), 64u);
    EXPECT_EQ(Differing(Render(many, "fresh", {"png"}), fresh, {"png"}), std::vector<std::string>{});
    const fs::path one = fs::path(TULVAR_EXAMPLES_DIR) / "texts.json";
    const auto alone = Render(one, "alone", kFormats);
    (void)Render(one, "fresh", kFormats);  // learns texts.json's fonts into the full file
    EXPECT_LE(fontsIn("fresh"), 64u);
    EXPECT_FALSE(LoadsTextLayout(one, "fresh", "png"));
    EXPECT_EQ(Differing(Render(one, "fresh", kFormats), alone), std::vector<std::string>{});
}

// A file that is not what this version writes, or is damaged, is learnt over.
TEST_F(FontAnswers, AFileThatCannotBeReadIsLearntOver) {
    const fs::path description = fs::path(TULVAR_EXAMPLES_DIR) / "texts.json";
    const auto fresh = Render(description, "fresh", kFormats);
    fs::create_directories(folder / "damaged" / "tulvar");
    const fs::path learnt = AnswersFile("fresh");
    ASSERT_FALSE(learnt.empty());
    const fs::path file = folder / "damaged" / "tulvar" / learnt.filename();
    std::ofstream(file) << std::string(test_support::ReadWhole(learnt), 0, 900);
    EXPECT_EQ(Differing(Render(description, "damaged", kFormats), fresh), std::vector<std::string>{});
    EXPECT_TRUE(test_support::ReadWhole(file) == test_support::ReadWhole(learnt));
}

}  // namespace
