// Reading a description's bytes: regular files whole, streams to their end or their first NUL,
// and what is not a file named as what it is.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "host/whole_file.h"

namespace tulvar_host {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class WholeFileTest : public testing::Test {
protected:
    void SetUp() override {
        folder = fs::path(testing::TempDir()) / ("tulvar_whole_file_" + std::to_string(getpid()));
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
        if (c.write) std::ofstream(path, std::ios::binary) << c.content;
        auto read = ReadWholeFile(path);
        if (c.ok) {
            ASSERT_TRUE(std::holds_alternative<FileBytes>(read)) << std::get<ReadFailure>(read).message;
            EXPECT_EQ(std::get<FileBytes>(read).text(), c.expected);
        } else {
            ASSERT_TRUE(std::holds_alternative<ReadFailure>(read));
            EXPECT_EQ(std::get<ReadFailure>(read).message.rfind(path.string() + ": " + c.expected, 0), 0u)
                << std::get<ReadFailure>(read).message;
        }
    }
}

TEST_F(WholeFileTest, ProcFilesWithoutASizeAreReadToTheirEnd) {
    auto read = ReadWholeFile("/proc/self/status");
    ASSERT_TRUE(std::holds_alternative<FileBytes>(read));
    EXPECT_NE(std::get<FileBytes>(read).text().find("Pid:"), std::string_view::npos);
}

// A pipe fed by a thread: what arrives in pieces is read whole, up to the limit.
TEST_F(WholeFileTest, StreamsAreBoundedAndStopAtTheFirstNul) {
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
    const auto previous = std::signal(SIGPIPE, SIG_IGN);  // the reader may stop before the feeder is done
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path fifo = folder / "fifo";
        fs::remove(fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::thread feeder([&] {
            const int fd = open(fifo.c_str(), O_WRONLY);
            for (std::size_t at = 0; fd >= 0 && at < c.fed.size();) {
                const ssize_t wrote = write(fd, c.fed.data() + at, std::min<std::size_t>(c.fed.size() - at, 50000));
                if (wrote <= 0) break;
                at += static_cast<std::size_t>(wrote);
            }
            if (fd >= 0) close(fd);
        });
        auto read = ReadWholeFile(fifo, kLimit);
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

}  // namespace
}  // namespace tulvar_host
