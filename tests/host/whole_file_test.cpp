// Reading a description's bytes: regular files whole, streams to their end or their first NUL,
// and what is not a file named as what it is.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <set>
#include <sstream>
#include <thread>

#include "host/whole_file.h"

namespace tulvar_host {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Exercises ReadWholeFile and WriteWholeFile on real files, pipes, devices, links and /proc
// entries. A read gives either the bytes or a failure whose message starts with the path; a write
// gives an optional failure text, with no value on success. The fixture sets up a fresh folder per
// test, named by process id so that test processes running side by side do not collide, and
// deletes it afterwards. Pipe tests use a second thread, because opening one end normally waits
// for the other. Writes that must fail run in a forked child, which keeps size limits and deadly
// signals away from the test runner.
class WholeFileTest : public testing::Test {
protected:
    void SetUp() override {
        folder = fs::path(testing::TempDir()) / ("tulvar_whole_file_" + std::to_string(getpid()));
        // Clears what a process with the same id may have left behind if it ended before TearDown.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
};

TEST_F(WholeFileTest, RegularFilesAndDevices) {
    const std::string big(3 << 20, ' ');
    const struct {
        const char* what;
        std::string path;
        std::string content;   // written to the path first when `write`
        bool write;
        std::string expected;  // the bytes read; or the start of the failure after "PATH: "
        bool ok;
    } cases[] = {
        {"small file", "a.json", "{\"a\": 1}\n", true, "{\"a\": 1}\n", true},
        {"empty file", "empty.json", "", true, "", true},
        {"file larger than a chunk", "big.json", big, true, big, true},
        {"NUL bytes in a file are kept", "nul.json", "{}\0x\0"s, true, "{}\0x\0"s, true},
        {"folder", "sub", "", false, "is a folder", false},
        {"missing file", "missing.json", "", false, "cannot open", false},
        {"/dev/zero stops at its first byte", "/dev/zero", "", false, "\0"s, true},
        {"/dev/null is empty", "/dev/null", "", false, "", true},
    };
    fs::create_directories(folder / "sub");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = c.path.front() == '/' ? fs::path(c.path) : folder / c.path;
        // The temporary stream closes at the end of this statement, so the content is on file
        // before the read starts.
        if (c.write) std::ofstream(path, std::ios::binary) << c.content;
        auto read = ReadWholeFile(path);
        if (c.ok) {
            // Checked first because std::get throws on the wrong alternative. The streamed message
            // is evaluated only when the assertion fails, which is when the result does hold a
            // ReadFailure.
            ASSERT_TRUE(std::holds_alternative<FileBytes>(read)) << std::get<ReadFailure>(read).message;
            EXPECT_EQ(std::get<FileBytes>(read).text(), c.expected);
        } else {
            ASSERT_TRUE(std::holds_alternative<ReadFailure>(read));
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test that leaves the rest of the message open.
            EXPECT_EQ(std::get<ReadFailure>(read).message.rfind(path.string() + ": " + c.expected, 0), 0u)
                << std::get<ReadFailure>(read).message;
        }
    }
}

TEST_F(WholeFileTest, ProcFilesWithoutASizeAreReadToTheirEnd) {
    // Such files report a size of 0 although they have content, so a reader that relied on the
    // reported size would return nothing.
    auto read = ReadWholeFile("/proc/self/status");
    ASSERT_TRUE(std::holds_alternative<FileBytes>(read));
    EXPECT_NE(std::get<FileBytes>(read).text().find("Pid:"), std::string_view::npos);
}

// A pipe fed by a thread: what arrives in pieces is read whole, up to the limit.
TEST_F(WholeFileTest, StreamsAreBoundedAndStopAtTheFirstNul) {
    // The limit is inclusive: 200000 bytes pass and 200001 fail. The NUL row feeds over two
    // million bytes and still succeeds, because reading ends at byte 100001, the NUL, which is
    // kept in the result.
    constexpr std::size_t kLimit = 200000;
    const struct {
        const char* what;
        std::string fed;
        std::string expected;  // the bytes read, or the start of the failure after "PATH: "
        bool ok;
    } cases[] = {
        {"in pieces", std::string(70000, 'a') + std::string(70000, 'b'), std::string(70000, 'a') + std::string(70000, 'b'), true},
        {"exactly the limit", std::string(kLimit, ' '), std::string(kLimit, ' '), true},
        {"one byte beyond the limit", std::string(kLimit + 1, ' '), "more than 200000 bytes read from a stream", false},
        {"far beyond the limit", std::string(10 * kLimit, ' '), "more than 200000 bytes", false},
        {"a NUL ends the stream", std::string(100000, ' ') + "\0"s + std::string(10 * kLimit, 'x'), std::string(100000, ' ') + "\0"s, true},
    };
    // With the signal ignored, writing to a pipe whose reader has gone returns -1 and ends the
    // feeder's loop; by default it would kill the test process.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);  // the reader may stop before the feeder is done
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path fifo = folder / "fifo";
        // mkfifo fails on a path that exists, so the previous row's pipe has to go first.
        fs::remove(fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Must be running before the read below, as each side's open waits for the other.
        std::thread feeder([&] {
            const int fd = open(fifo.c_str(), O_WRONLY);
            for (std::size_t at = 0; fd >= 0 && at < c.fed.size();) {
                // Pieces of at most 50000 bytes, so the 140000-byte row needs at least three
                // writes. A write may take less than offered, hence the advance by what it
                // returned.
                const ssize_t wrote = write(fd, c.fed.data() + at, std::min<std::size_t>(c.fed.size() - at, 50000));
                if (wrote <= 0) break;
                at += static_cast<std::size_t>(wrote);
            }
            if (fd >= 0) close(fd);
        });
        auto read = ReadWholeFile(fifo, kLimit);
        // Joined before the assertions: a failing ASSERT returns from the test, and destroying a
        // thread that is still joinable terminates the program.
        feeder.join();
        if (c.ok) {
            ASSERT_TRUE(std::holds_alternative<FileBytes>(read)) << std::get<ReadFailure>(read).message;
            EXPECT_EQ(std::get<FileBytes>(read).text(), c.expected);
        } else {
            ASSERT_TRUE(std::holds_alternative<ReadFailure>(read));
            EXPECT_EQ(std::get<ReadFailure>(read).message.rfind(fifo.string() + ": " + c.expected, 0), 0u)
                << std::get<ReadFailure>(read).message;
        }
    }
    std::signal(SIGPIPE, previous);
}

// Reads until end of file, which for a pipe means until the writer closes it. A path that cannot
// be opened gives an empty string, the same as an empty file.
std::string Content(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Bare entry names in a set, so two listings compare equal whatever order the directory returns
// them in.
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// Runs `body` in a child under a file-size limit; its exit status, or 128 + the signal that ended it.
int UnderSizeLimit(rlim_t limit, bool ignoreSignal, const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        const rlimit bound{limit, limit};
        // Ignored, the signal leaves the write to fail with "File too large"; by default it ends
        // the process. The default is set explicitly because a child inherits an ignored signal
        // from its parent.
        if (ignoreSignal) std::signal(SIGXFSZ, SIG_IGN);
        else std::signal(SIGXFSZ, SIG_DFL);
        setrlimit(RLIMIT_FSIZE, &bound);
        // _exit skips the exit handlers and the flushing of buffers copied from the parent. The
        // exit status is the child's only report, since a failed expectation recorded in its
        // memory would never reach the parent.
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(WholeFileTest, AFailedWriteLeavesWhatWasThere) {
    const std::string payload(1 << 20, 'n');
    const struct {
        const char* what;
        const char* path;  // in the folder
        const char* error;
        int killedBy = 0;  // the write runs in a child that this signal ends
    } cases[] = {
        {"file-size limit", "tree.json", "File too large"},
        {"killed in the middle", "tree.json", nullptr, SIGXFSZ},
        {"a link to /dev/full", "full.json", "No space left on device"},
        {"missing folder", "missing/tree.json", "No such file or directory"},
        {"a folder at the path", "sub", "is a folder"},
        {"a path ending in a slash", "tree.json/", "is a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Rebuilt for each row, so that damage done by one case cannot hide or cause a failure in
        // the next.
        fs::remove_all(folder);
        fs::create_directories(folder / "sub");
        std::ofstream(folder / "tree.json") << "good";
        // The device reports a full disk on every write, which gives a write error without filling
        // a real disk.
        fs::create_symlink("/dev/full", folder / "full.json");
        const auto before = Names(folder);
        const std::string path = (folder / c.path).string();
        // The payload is 1 MiB and the limit 64 KiB, so the write is stopped part way through, not
        // at its start.
        const int status = UnderSizeLimit(64 << 10, c.killedBy == 0, [&] {
            const auto failure = WriteWholeFile(path, payload);
            // The status tells the outcomes apart: 1 when the write succeeded against expectation,
            // 2 when it failed with another message, 0 when it failed as the row says.
            if (!failure) return 1;
            return failure->find(c.error == nullptr ? "" : c.error) == std::string::npos ? 2 : 0;
        });
        EXPECT_EQ(status, c.killedBy == 0 ? 0 : 128 + c.killedBy);
        EXPECT_EQ(Content(folder / "tree.json"), "good");
        EXPECT_EQ(fs::read_symlink(folder / "full.json"), "/dev/full");
        // This holds for the killed child too, where no cleanup code can run: unfinished data must
        // not have a name in this folder at the moment the signal strikes.
        EXPECT_EQ(Names(folder), before) << "no file left behind";
    }
}

TEST_F(WholeFileTest, AWriteReplacesFilesAndLinksButWritesIntoDevices) {
    std::ofstream(folder / "target.json") << "kept";
    const struct {
        const char* what;
        // The 250-character row is close to the usual limit of 255 bytes for a name, so a writer
        // that formed a temporary name by adding more than five characters would fail on it.
        std::string path;
        std::function<void(const fs::path&)> before;
    } cases[] = {
        {"new file", "new.json", [](const fs::path&) {}},
        {"a name near the longest", std::string(250, 'n'), [](const fs::path&) {}},
        {"existing file", "old.json", [](const fs::path& p) { std::ofstream(p) << std::string(5000, 'o'); }},
        {"link to a file", "link.json", [&](const fs::path& p) { fs::create_symlink(folder / "target.json", p); }},
        {"dangling link", "dangling.json", [](const fs::path& p) { fs::create_symlink("nowhere.json", p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = folder / c.path;
        c.before(path);
        const auto before = Names(folder);
        ASSERT_EQ(WriteWholeFile(path, "{\"A\": 1}\n"), std::nullopt);
        // symlink_status does not follow links, so this shows that a link was replaced by a file.
        // The target keeping its text shows the write did not go through the link.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
        EXPECT_EQ(Content(path), "{\"A\": 1}\n");
        EXPECT_EQ(Content(folder / "target.json"), "kept");
        auto after = Names(folder);
        // The written name may be new or may have existed before, so it is taken out of both sets
        // and only the other entries are compared.
        after.erase(c.path);
        auto expected = before;
        expected.erase(c.path);
        EXPECT_EQ(after, expected) << "no file left behind";
    }

    // Devices and descriptors are written into: /dev/null, a pipe in the folder, and the
    // /proc path of a descriptor open on a regular file (what /dev/stdout is when redirected).
    EXPECT_EQ(WriteWholeFile("/dev/null", "x"), std::nullopt);
    // Putting a new file in place of the path would destroy the device node when the test runs
    // with enough rights to do so.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    const fs::path fifo = folder / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string piped;
    // Started before the write, since opening a pipe for writing normally waits for a reader. The
    // join below comes before piped is read, because the thread assigns it.
    std::thread reader([&] { piped = Content(fifo); });
    EXPECT_EQ(WriteWholeFile(fifo, "through the pipe"), std::nullopt);
    reader.join();
    EXPECT_EQ(piped, "through the pipe");
    EXPECT_TRUE(fs::is_fifo(fifo));

    const fs::path redirected = folder / "stdout.json";
    // The longer old text shows truncation: if the file were only overwritten from the start,
    // "new" would be followed by the old tail.
    std::ofstream(redirected) << "old text, longer than the new";
    const int fd = open(redirected.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    struct stat was {};
    fstat(fd, &was);
    EXPECT_EQ(WriteWholeFile("/proc/self/fd/" + std::to_string(fd), "new"), std::nullopt);
    close(fd);
    EXPECT_EQ(Content(redirected), "new");
    struct stat is {};
    stat(redirected.c_str(), &is);
    // The same inode means the open file itself was written into. A replacement would leave the
    // descriptor pointing at a file that no longer has this name.
    EXPECT_EQ(is.st_ino, was.st_ino);

    // Files in memory are files like any other: made whole, never opened as a device.
    if (fs::is_directory("/dev/shm")) {
        const fs::path inMemory = "/dev/shm/tulvar_whole_file_" + std::to_string(getpid()) + ".json";
        EXPECT_EQ(WriteWholeFile(inMemory, "in memory"), std::nullopt);
        EXPECT_EQ(Content(inMemory), "in memory");
        EXPECT_EQ(WriteWholeFile(inMemory, "again"), std::nullopt);
        EXPECT_EQ(Content(inMemory), "again");
        // This file is outside the fixture's folder, so TearDown would not remove it.
        fs::remove(inMemory);
    }
}

}  // namespace
}  // namespace tulvar_host
