// Every format's export through the real module writes its file whole or not at all: a file that
// was at the path survives a failed or killed export unchanged, a link at the path is replaced and
// what it led to kept, and no scratch file is left in the folder.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/plugin_loader.h"
#include "platform/files/scratch_file.h"
#include "tests/support/limited_child.h"
#include "tests/support/plot_request.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::AtTheLimit;
using test_support::RunWithFileSizeLimit;

class Folder {
public:
    Folder() {
        std::string pattern = (fs::path(testing::TempDir()) / "tulvar-whole-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    std::string File(const std::string& name) const { return (m_path / name).string(); }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_path)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

std::optional<std::vector<char>> Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Format {
    const char* name;
    const char* extension;
};

void PrintTo(const Format& f, std::ostream* out) { *out << f.name; }

class WholeFileExport : public testing::TestWithParam<Format> {
protected:
    static void SetUpTestSuite() {
        // PDFs carry this date instead of the clock's, so that two exports are byte for byte alike.
        ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
        auto loaded = tulvar_host::PluginModule::Load(TULVAR_PLUGIN_MODULE);
        if (auto* module = std::get_if<tulvar_host::PluginModule>(&loaded))
            s_module = std::make_unique<tulvar_host::PluginModule>(std::move(*module));
        else
            ADD_FAILURE() << std::get<std::string>(loaded);
    }
    static void TearDownTestSuite() { s_module.reset(); }

    // One "plotImage" request of the characteristic example; the path the call returned, or "".
    std::string Plot(const std::string& base) const {
        std::ifstream in(std::string(TULVAR_EXAMPLES_DIR) + "/characteristic.json");
        json description = json::parse(in);
        description["IMAGE_FORMAT"] = GetParam().name;
        return test_support::PlotOnce(*s_module, description, folder.File(base)).path;
    }
    std::string PathOf(const std::string& base) const { return folder.File(base + "." + GetParam().extension); }
    std::string NameOf(const std::string& base) const { return base + "." + GetParam().extension; }

    // The export of `base` in a child under a file-size limit; true when it failed as expected:
    // with an empty result, or killed by the limit's signal in the middle of a write.
    ::testing::AssertionResult FailsInAChild(const std::string& base, rlim_t limit, AtTheLimit atTheLimit) const {
        const auto end = RunWithFileSizeLimit(limit, atTheLimit, [&] { return Plot(base).empty() ? 1 : 0; });
        if (atTheLimit == AtTheLimit::kProcessDies && end.signal == SIGXFSZ) return ::testing::AssertionSuccess();
        if (atTheLimit == AtTheLimit::kWriteFails && end.exited && end.exitCode == 1)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "limit " << limit << ": exit code " << end.exitCode << ", signal "
                                             << end.signal;
    }

    static inline std::unique_ptr<tulvar_host::PluginModule> s_module;
    Folder folder;
};

TEST_P(WholeFileExport, AFailedOrKilledExportKeepsWhatWasAtThePath) {
    ASSERT_TRUE(s_module);
    const mode_t previousMask = ::umask(027);
    const std::string good = PathOf("chart");
    ASSERT_EQ(Plot("chart"), good);
    ::umask(previousMask);
    struct stat written {};
    ASSERT_EQ(::stat(good.c_str(), &written), 0);
    EXPECT_EQ(written.st_mode & 07777, 0640) << "the mode a plain create gives under the umask";
    const auto goodBytes = Read(good);
    ASSERT_TRUE(goodBytes && !goodBytes->empty());
    const rlim_t size = goodBytes->size();

    // Early in the file and at its very last byte (where only the flush or the close fails),
    // failing writes and a writer killed inside one.
    for (const rlim_t limit : {rlim_t{4096}, size - 1}) {
        for (const AtTheLimit atTheLimit : {AtTheLimit::kWriteFails, AtTheLimit::kProcessDies}) {
            SCOPED_TRACE(testing::Message() << "limit " << limit << (atTheLimit == AtTheLimit::kProcessDies ? ", killed" : ""));
            EXPECT_TRUE(FailsInAChild("chart", limit, atTheLimit));
            EXPECT_TRUE(FailsInAChild("fresh", limit, atTheLimit));
            struct stat now {};
            ASSERT_EQ(::stat(good.c_str(), &now), 0);
            EXPECT_EQ(now.st_ino, written.st_ino) << "the file is not rewritten in place";
            EXPECT_EQ(Read(good), goodBytes);
            EXPECT_EQ(folder.Names(), std::vector<std::string>{NameOf("chart")}) << "nothing else is left";
        }
    }
}

TEST_P(WholeFileExport, ALinkAtThePathIsReplacedAndWhatItLedToIsKept) {
    ASSERT_TRUE(s_module);
    const auto goodBytes = [&] {
        const std::string path = Plot("chart");
        return path.empty() ? std::nullopt : Read(path);
    }();
    ASSERT_TRUE(goodBytes);
    const std::string target = folder.File("target.txt");
    std::ofstream(target) << "kept";
    const std::vector<char> kept{'k', 'e', 'p', 't'};
    struct LinkCase {
        const char* base;
        std::string to;
    };
    const LinkCase links[] = {{"to_a_file", target}, {"to_nothing", folder.File("missing")}, {"to_full", "/dev/full"}};
    for (const LinkCase& link : links) {
        SCOPED_TRACE(link.base);
        const std::string path = PathOf(link.base);
        fs::create_symlink(link.to, path);
        // A failure leaves the link as it was; a success replaces it with the whole file.
        EXPECT_TRUE(FailsInAChild(link.base, 4096, AtTheLimit::kWriteFails));
        EXPECT_TRUE(fs::is_symlink(path));
        EXPECT_EQ(fs::read_symlink(path), link.to);
        EXPECT_EQ(Plot(link.base), path);
        EXPECT_FALSE(fs::is_symlink(path));
        EXPECT_EQ(Read(path), goodBytes);
    }
    EXPECT_EQ(Read(target), kept);
    if (fs::exists("/dev/full")) {
        EXPECT_TRUE(fs::is_character_file("/dev/full"));
    }
    std::vector<std::string> names{NameOf("chart"), "target.txt"};
    for (const LinkCase& link : links) names.push_back(NameOf(link.base));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(folder.Names(), names);
}

// A writer killed where the file system has no unnamed files leaves a hidden scratch file; the
// next export into that folder removes it, so killed exports cannot pile them up.
TEST_P(WholeFileExport, TheNextExportRemovesTheScratchFilesOfKilledWriters) {
    ASSERT_TRUE(s_module);
    for (int i = 0; i < 3; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            platform::ScratchFile scratch(folder.Path().string(), platform::ScratchFile::Naming::kHiddenName);
            ::kill(::getpid(), SIGKILL);
        }
        ::waitpid(child, nullptr, 0);
    }
    // Each new scratch file removes the one before it, whose writer died.
    ASSERT_EQ(folder.Names().size(), 1u);
    EXPECT_EQ(Plot("chart"), PathOf("chart"));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{NameOf("chart")});
}

INSTANTIATE_TEST_SUITE_P(AllFormats, WholeFileExport,
                         testing::Values(Format{"png", "png"}, Format{"jpeg", "jpeg"}, Format{"gif", "gif"},
                                         Format{"tiff", "tiff"}, Format{"bmp", "bmp"}, Format{"emf", "emf"},
                                         Format{"emf+", "emf"}, Format{"wmf", "wmf"}, Format{"pdf", "pdf"},
                                         Format{"svg", "svg"}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '+', 'P');
                             return name;
                         });

}  // namespace
