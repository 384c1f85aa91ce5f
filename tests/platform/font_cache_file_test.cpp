// The file of what earlier processes learnt about fonts: its answers come back as written, and
// only while everything they depend on is as it was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/font_cache_file.h"

namespace platform::font_cache {
namespace {

namespace fs = std::filesystem;

// Builds answers whose values are hard to keep in a text file: separators inside names, a negative
// weight, empty strings, fractions and an absent glyph. A value that Serialize or Parse mangles
// shows up as a difference in ExpectSame.
Answers SomeAnswers(const std::string& faceFile) {
    Answers answers;
    answers.faces.push_back({"Arial", 700, true, "Liberation Sans", faceFile, {2048, 1854, 434, -217, 150, 530, 102}});
    // Names with the separators of the file's own lines, and a negative weight of a hostile request.
    answers.faces.push_back({"odd\tname\\with\nbreaks", -5, false, "", "", {}});
    FontAnswer font;
    font.family = "Liberation Sans";
    font.weight = 400;
    font.ppem = 10.666666666666666;  // a size that only a shortest round-trip keeps exactly
    font.pattern = "Liberation Sans:file=" + faceFile + ":index=0:hintstyle=1:matrix=1 0.2 0 1";
    font.file = faceFile;
    // The shear fits the matrix in the pattern: 10.666666666666666 * 0.2 = 2.1333333333333333.
    font.fontMatrix = {10.666666666666666, 0, 2.1333333333333333, 10.666666666666666, 0, 0};
    font.ctm = {1, 0, 0, 1, 0, 0};
    font.options = {2, 0, 1, 1};
    // The malformed glyph case searches the written text for a glyph line that begins with this
    // first 0; if none were found, its replace would throw.
    font.glyphs = {{0, true, 3, 3072, 0, 0}, {33, true, 36, 7168, -1024, 512}, {338, false, 0, 0, 0, 0}};
    answers.fonts.push_back(font);
    return answers;
}

void ExpectSame(const Answers& a, const Answers& b) {
    EXPECT_EQ(a.faces, b.faces);
    EXPECT_EQ(a.fonts, b.fonts);
}

class FontCacheFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep tests that run at the same time in separate processes
        // out of each other's folders.
        folder = fs::temp_directory_path() /
                 ("tulvar_font_cache_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "conf.d");
        std::ofstream(folder / "fonts.conf") << "<fontconfig/>";
        std::ofstream(folder / "face.ttf") << "a face";
        fs::create_symlink(folder / "fonts.conf", folder / "conf.d" / "10-link.conf");
        // What the answers depend on, as Serialize is told: files, a folder, a link and a path
        // where nothing exists. The absence counts too, since a file that appears there later must
        // void the answers.
        paths = {(folder / "fonts.conf").string(), (folder / "conf.d").string(),
                 (folder / "conf.d" / "10-link.conf").string(), (folder / "face.ttf").string(),
                 (folder / "user.conf").string()};  // missing, as a user's configuration usually is
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    fs::path folder;
    std::vector<std::string> paths;
};

TEST_F(FontCacheFile, GivesBackWhatWasWritten) {
    const Answers written = SomeAnswers((folder / "face.ttf").string());
    const std::string environment = Environment("en-us");
    const auto read = Parse(Serialize(environment, paths, written), environment);
    ASSERT_TRUE(read.has_value());
    ExpectSame(*read, written);
}

// Anything the answers were learnt under that differs now, and a file that is not whole.
TEST_F(FontCacheFile, GivesNothingOnceWhatTheAnswersCameFromChanged) {
    // One way to spoil a written file. change alters the disk after writing, environment replaces
    // the one Parse is given, and edit damages the text itself; whatever a case leaves out stays
    // as written.
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder)> change;
        std::string environment = "";  // as written when empty
        std::function<std::string(std::string)> edit = [](std::string text) { return text; };
    };
    const std::vector<Case> cases = {
        {"a configuration file rewritten", [](const fs::path& f) { std::ofstream(f / "fonts.conf") << "<fontconfig></fontconfig>"; }},
        {"a file added to a configuration folder", [](const fs::path& f) { std::ofstream(f / "conf.d" / "99-new.conf") << "x"; }},
        {"a link pointed elsewhere", [](const fs::path& f) {
             fs::remove(f / "conf.d" / "10-link.conf");
             fs::create_symlink(f / "face.ttf", f / "conf.d" / "10-link.conf");
         }},
        {"a face replaced", [](const fs::path& f) {
             // Writes beside the face and renames over it, so the path stays the same while the
             // file behind it becomes another one.
             std::ofstream(f / "face.new") << "another face";
             fs::rename(f / "face.new", f / "face.ttf");
         }},
        {"a missing configuration created", [](const fs::path& f) { std::ofstream(f / "user.conf") << "<fontconfig/>"; }},
        {"a configuration removed", [](const fs::path& f) { fs::remove(f / "fonts.conf"); }},
        {"another language", [](const fs::path&) {}, Environment("de-de")},
        {"cut short", [](const fs::path&) {}, "", [](std::string text) { return text.substr(0, text.size() - 4); }},
        {"another version of the file", [](const fs::path&) {}, "",
         [](std::string text) { return text.replace(0, text.find('\n'), "tulvar font answers 0"); }},
        {"a malformed glyph", [](const fs::path&) {}, "",
         [](std::string text) { return text.replace(text.find("glyph\t0"), 7, "glyph\tx"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework sets up once per test, not per case, so each case rebuilds the folder by
        // hand; otherwise one case's change would still be there in the next.
        TearDown();
        SetUp();
        const std::string written = Environment("en-us");
        const std::string text = Serialize(written, paths, SomeAnswers((folder / "face.ttf").string()));
        // Shows that the text is good before the change, so the refusal below comes from the case.
        ASSERT_TRUE(Parse(text, written).has_value());
        // File times have a coarse grain on some file systems: a change must not fall in the same tick.
        usleep(20000);
        c.change(folder);
        EXPECT_FALSE(Parse(c.edit(text), c.environment.empty() ? written : c.environment).has_value());
    }
}

// Two installations used in turns each keep their own file, and the folder stays bounded.
TEST_F(FontCacheFile, EachEnvironmentHasAFileOfItsOwnAndOldOnesGo) {
    // setenv may invalidate the pointer that getenv returned, so the value is copied first. The
    // pointer itself is used later only to tell set from unset.
    const char* cacheBefore = std::getenv("XDG_CACHE_HOME");
    const std::string savedCache = cacheBefore ? cacheBefore : "";
    ASSERT_EQ(setenv("XDG_CACHE_HOME", folder.c_str(), 1), 0);
    const std::string one = DefaultPath("environment one");
    const std::string two = DefaultPath("environment two");
    EXPECT_NE(one, two);
    EXPECT_EQ(fs::path(one).parent_path(), folder / "tulvar");
    EXPECT_EQ(one, DefaultPath("environment one"));
    ASSERT_EQ(setenv("XDG_CACHE_HOME", "relative/cache", 1), 0);  // not a place to write to
    // Two steps up from the file, past tulvar, lies the cache folder: a relative setting is passed
    // over in favour of .cache.
    EXPECT_EQ(fs::path(DefaultPath("environment one")).parent_path().parent_path().filename(), ".cache");
    // The variable belongs to the whole process, so it goes back to its old value, or to unset,
    // before other tests run.
    if (cacheBefore) setenv("XDG_CACHE_HOME", savedCache.c_str(), 1);
    else unsetenv("XDG_CACHE_HOME");

    fs::create_directories(folder / "tulvar");
    const auto now = fs::file_time_type::clock::now();
    for (int age = 1; age <= 5; ++age) {
        const fs::path old = folder / "tulvar" / ("font-answers-" + std::to_string(age));
        std::ofstream(old) << "answers";
        fs::last_write_time(old, now - std::chrono::hours(age));
    }
    std::ofstream(folder / "tulvar" / "other") << "not ours";
    const fs::path own = fs::path(one);
    std::ofstream(own) << "answers";
    fs::last_write_time(own, now - std::chrono::hours(9));  // older than all, and still kept
    // The limit of 3 includes the process's own file, which leaves room for the two newest others:
    // ages 1 and 2 stay, while 3, 4 and 5 go. The file named other is left alone, as its name is
    // not that of an answer file.
    RemoveOldAnswerFiles(own.string(), 3);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder / "tulvar")) left.push_back(entry.path().filename());
    std::vector<std::string> kept{"font-answers-1", "font-answers-2", own.filename(), "other"};
    // A directory is listed in no fixed order, so both lists are sorted before they are compared.
    std::sort(left.begin(), left.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(left, kept);
}

TEST(FontCacheEnvironment, TellsTheVariablesFontconfigReadsApart) {
    const std::string before = Environment("en-us");
    ASSERT_EQ(setenv("FONTCONFIG_SYSROOT", "", 1), 0);  // set but empty is not unset
    const std::string empty = Environment("en-us");
    ASSERT_EQ(setenv("FONTCONFIG_SYSROOT", "/srv/other", 1), 0);
    const std::string other = Environment("en-us");
    // Back to unset, so the last check expects the first string again; that holds only if the
    // variable was not set when the test began.
    unsetenv("FONTCONFIG_SYSROOT");
    EXPECT_NE(before, empty);
    EXPECT_NE(empty, other);
    EXPECT_EQ(before, Environment("en-us"));
}

}  // namespace
}  // namespace platform::font_cache
