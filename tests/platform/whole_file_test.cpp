// Files written whole or not at all, and the scratch files they are made in: what is at the path
// before, after a commit, after a failure and after a death; names that never collide; hidden
// files of dead writers removed by the next writer in the folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/scratch_file.h"
#include "platform/files/whole_file.h"
#include "tests/support/limited_child.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using test_support::AtTheLimit;
using test_support::RunWithFileSizeLimit;

// A temporary folder of its own for each test, removed with everything in it when the object goes
// out of scope. Tests compare its full listing, so a leftover scratch file shows as an extra name.
class Folder {
public:
    Folder() {
        // mkdtemp replaces the six X's inside this string, so the path is taken from the buffer
        // only after the call succeeds.
        std::string pattern = (fs::path(testing::TempDir()) / "tulvar-files-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    }
    ~Folder() {
        // The overload with an error code does not throw on a failed removal, which would end the
        // process from inside a destructor.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    std::string File(const std::string& name) const { return (m_path / name).string(); }
    const fs::path& Path() const { return m_path; }
    // Every name in the folder, hidden ones included, sorted.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        // The iterator skips only "." and "..", and gives the entries in no set order, hence the
        // sort before lists are compared.
        for (const auto& entry : fs::directory_iterator(m_path)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path m_path;
};

// The i * 7 term repeats every 256 bytes; i >> 9 shifts the pattern by one after each 512, so
// blocks that are swapped or repeated show up. With seed 1, byte 0 is 1 and byte 512 is 1 + 3584 +
// 1, which is 2 modulo 256.
std::vector<uint8_t> Bytes(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 9));
    return bytes;
}

// Gives nullopt when the path cannot be opened, which keeps a missing file apart from an empty
// one. It follows links.
std::optional<std::vector<uint8_t>> Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets up files by a plain truncating write in place, without the classes under test.
void Put(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Larger than the stdio buffer, so that a limit of a few bytes fails a write in the middle.
const std::vector<uint8_t> kOld = Bytes(3000, 1);
// Longer than kOld and different from its first byte on, so neither a cut-off new file nor a
// partly overwritten old one can equal either.
const std::vector<uint8_t> kNew = Bytes(20000, 2);

// What can be at the path before the writing.
enum class Before { kNothing, kFile, kLinkToFile, kDanglingLink, kHardLinkedFile };
// How the writing ends.
enum class End { kCommitted, kAbandoned, kWriteFails, kWriterDies };

struct ReplaceCase {
    const char* name;
    Before before;
    End end;
};

// GoogleTest finds this overload by the argument's type and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const ReplaceCase& c, std::ostream* out) { *out << c.name; }

class WholeFileReplace : public testing::TestWithParam<ReplaceCase> {};

// Sets up the path as `before` says, writes kNew with the ending `end` says, then checks the
// folder's listing, the entry at the path, and whatever a link or second name led to.
TEST_P(WholeFileReplace, PathHoldsTheOldOrTheWholeNewFileAndNothingElseIsLeft) {
    const ReplaceCase& c = GetParam();
    Folder folder;
    const std::string path = folder.File("out.bin");
    const std::string target = folder.File("target.bin");
    const std::string other = folder.File("other name.bin");
    std::vector<std::string> names{"out.bin"};
    // Besides making the files, each case leaves in `names` what the folder holds before the
    // writing. A dangling link adds only itself, since its target does not exist.
    switch (c.before) {
        case Before::kNothing:
            names.clear();
            break;
        case Before::kFile:
            Put(path, kOld);
            break;
        case Before::kLinkToFile:
            Put(target, kOld);
            // The link's target is relative, so it is resolved from the link's own folder, not
            // from the current directory.
            fs::create_symlink("target.bin", path);
            names.push_back("target.bin");
            break;
        case Before::kDanglingLink:
            fs::create_symlink("target.bin", path);
            break;
        case Before::kHardLinkedFile:
            Put(path, kOld);
            fs::create_hard_link(path, other);
            names.insert(names.begin(), "other name.bin");
            break;
    }
    struct stat before {};
    // lstat looks at the link itself, so a dangling link counts as existing and its own inode is
    // what gets compared later.
    const bool existed = ::lstat(path.c_str(), &before) == 0;

    // The WholeFile is destroyed when the lambda returns, so whatever its destructor cleans up is
    // gone before the folder is listed.
    auto write = [&] {
        WholeFile file(path);
        if (!file.IsOpen() || !file.Write(kNew.data(), kNew.size())) return false;
        return file.Commit();
    };
    switch (c.end) {
        case End::kCommitted:
            EXPECT_TRUE(write());
            break;
        case End::kAbandoned: {
            // Destroyed at the end of this block without a Commit, which is what abandoning means
            // here.
            WholeFile file(path);
            ASSERT_TRUE(file.IsOpen());
            file.Write(kNew.data(), kNew.size());
            break;
        }
        case End::kWriteFails: {
            // The limit of 100 bytes is far below the 20000 of kNew, so the file cannot be
            // completed. Exit code 1 stands for write() returning false.
            const auto end = RunWithFileSizeLimit(100, AtTheLimit::kWriteFails, [&] { return write() ? 0 : 1; });
            EXPECT_TRUE(end.exited);
            EXPECT_EQ(end.exitCode, 1) << "the commit must report the failure";
            break;
        }
        case End::kWriterDies: {
            // The signal kills the writer before any destructor can run, and no later writer
            // tidies the folder. The listing below can therefore only match if the unfinished file
            // had no name at that moment.
            const auto end = RunWithFileSizeLimit(100, AtTheLimit::kProcessDies, [&] { return write() ? 0 : 1; });
            EXPECT_EQ(end.signal, SIGXFSZ);
            break;
        }
    }

    // Only a commit to an empty path adds a name. Replacing a file, a link or one of two hard
    // links keeps the same set of names, and every failure leaves it as it was.
    std::vector<std::string> expected = names;
    if (c.end == End::kCommitted && c.before == Before::kNothing) expected = {"out.bin"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder.Names(), expected) << "no scratch file may be left";
    struct stat after {};
    if (c.end == End::kCommitted) {
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        EXPECT_TRUE(S_ISREG(after.st_mode)) << "a link is replaced, not written through";
        EXPECT_EQ(Read(path), kNew);
    } else if (existed) {
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the old entry stays, not a rewritten copy";
        EXPECT_EQ(after.st_mode, before.st_mode);
        // Reading follows the link, so a dangling one has no content to compare; its inode and
        // mode were checked above.
        if (c.before != Before::kDanglingLink) {
            EXPECT_EQ(Read(path), kOld);
        }
    }
    // What a link or another name led to is never touched.
    if (c.before == Before::kLinkToFile) {
        EXPECT_EQ(Read(target), kOld);
    }
    if (c.before == Before::kDanglingLink) {
        EXPECT_FALSE(fs::exists(target));
    }
    if (c.before == Before::kHardLinkedFile) {
        // Both names share one inode, so writing into the old file would have changed this one
        // too. Only putting a new file under the path leaves it alone.
        EXPECT_EQ(Read(other), kOld);
    }
}

// The last argument names each test after its case. GoogleTest needs these names to be unique and
// made of letters, digits or underscores, so no spaces here.
INSTANTIATE_TEST_SUITE_P(
    Cases, WholeFileReplace,
    testing::Values(ReplaceCase{"NewFile", Before::kNothing, End::kCommitted},
                    ReplaceCase{"NewFileAbandoned", Before::kNothing, End::kAbandoned},
                    ReplaceCase{"NewFileWriteFails", Before::kNothing, End::kWriteFails},
                    ReplaceCase{"NewFileWriterDies", Before::kNothing, End::kWriterDies},
                    ReplaceCase{"FileReplaced", Before::kFile, End::kCommitted},
                    ReplaceCase{"FileAbandoned", Before::kFile, End::kAbandoned},
                    ReplaceCase{"FileWriteFails", Before::kFile, End::kWriteFails},
                    ReplaceCase{"FileWriterDies", Before::kFile, End::kWriterDies},
                    ReplaceCase{"LinkReplaced", Before::kLinkToFile, End::kCommitted},
                    ReplaceCase{"LinkWriteFails", Before::kLinkToFile, End::kWriteFails},
                    ReplaceCase{"LinkWriterDies", Before::kLinkToFile, End::kWriterDies},
                    ReplaceCase{"DanglingLinkReplaced", Before::kDanglingLink, End::kCommitted},
                    ReplaceCase{"DanglingLinkWriteFails", Before::kDanglingLink, End::kWriteFails},
                    ReplaceCase{"HardLinkReplaced", Before::kHardLinkedFile, End::kCommitted},
                    ReplaceCase{"HardLinkWriteFails", Before::kHardLinkedFile, End::kWriteFails}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WholeFile, WhatCannotBeReplacedFailsWithoutWritingAnything) {
    Folder folder;
    ASSERT_EQ(::mkdir(folder.File("a folder").c_str(), 0755), 0);
    // In turn an existing folder, the same with a trailing slash, a file in a folder that does not
    // exist, and an empty path.
    for (const std::string& path : {folder.File("a folder"), folder.File("a folder/"), folder.File("missing/out.bin"),
                                    std::string()}) {
        SCOPED_TRACE(path);
        WholeFile file(path);
        // The result is ignored on purpose: a caller who checks nothing but Commit must still
        // learn of the failure.
        file.Write(kNew.data(), kNew.size());
        EXPECT_FALSE(file.Commit());
    }
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"a folder"});
    EXPECT_TRUE(fs::is_empty(folder.File("a folder")));
}

// A device or a pipe has no old file to keep, and its node must stay: it is written straight
// through. Nodes of our own, so that a fault here cannot replace the system's devices.
TEST(WholeFile, DevicesAndPipesAreWrittenInPlace) {
    Folder folder;
    const std::string pipe = folder.File("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The reader must be open first, because opening a pipe for writing normally waits for one.
    // O_NONBLOCK lets this open return at once although there is no writer yet.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // Small enough to fit in the pipe's buffer, as this one thread writes everything before it
    // reads anything.
    const std::vector<uint8_t> small = Bytes(1000, 3);
    EXPECT_TRUE(WriteWholeFile(pipe, small));
    // One byte more than was sent, so that surplus output would make the read return 1001 instead
    // of 1000.
    std::vector<uint8_t> received(small.size() + 1);
    EXPECT_EQ(::read(reader, received.data(), received.size()), static_cast<ssize_t>(small.size()));
    received.resize(small.size());
    EXPECT_EQ(received, small);
    ::close(reader);
    EXPECT_TRUE(fs::is_fifo(pipe));

    // The full device (major 1, minor 7) can be made by the superuser only.
    const std::string full = folder.File("full");
    if (::mknod(full.c_str(), S_IFCHR | 0600, ::makedev(1, 7)) == 0) {
        // Every write to this device fails for lack of space, so the failure must be reported
        // while the node stays a device.
        EXPECT_FALSE(WriteWholeFile(full, kNew));
        EXPECT_TRUE(fs::is_character_file(full));
    }
    std::vector<std::string> names{"pipe"};
    if (fs::exists(full)) names.insert(names.begin(), "full");
    EXPECT_EQ(folder.Names(), names);
}

TEST(WholeFile, PermissionsAreThoseOfAPlainCreateUnderTheUmask) {
    Folder folder;
    for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{002}, mode_t{077}}) {
        SCOPED_TRACE(mask);
        // The umask belongs to the whole process, so it is put back before any assertion can leave
        // the test.
        const mode_t previous = ::umask(mask);
        const std::string path = folder.File("out " + std::to_string(mask));
        const bool written = WriteWholeFile(path, kNew);
        ::umask(previous);
        ASSERT_TRUE(written);
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // Mask 027 gives 0640, for example. A file left readable by its owner alone, 0600, would
        // pass only under mask 077.
        EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask);
    }
}

// Writers in several threads, to one name and to names of their own: every file is one writer's
// whole file, and no scratch name is ever shared.
TEST(WholeFile, ConcurrentWritersNeverMixTheirFiles) {
    Folder folder;
    constexpr int kThreads = 8;
    constexpr int kRounds = 20;
    std::vector<std::vector<uint8_t>> contents;
    // Every thread's content has its own length, 40000 to 47000 bytes, and its own seed, so a
    // mixture of two matches none of them.
    for (int t = 0; t < kThreads; ++t) contents.push_back(Bytes(40000 + 1000 * t, static_cast<uint8_t>(t)));
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // Each thread counts in its own element, read only after the join, so the counters
                // need no lock.
                if (!WriteWholeFile(folder.File("shared.bin"), contents[t])) ++failures[t];
                if (!WriteWholeFile(folder.File("own " + std::to_string(t)), contents[t])) ++failures[t];
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
    // Eight files of their own and the shared one; a scratch file left behind would raise the
    // count.
    EXPECT_EQ(folder.Names().size(), kThreads + 1u);
    const auto shared = Read(folder.File("shared.bin"));
    ASSERT_TRUE(shared);
    EXPECT_NE(std::find(contents.begin(), contents.end(), *shared), contents.end());
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(Read(folder.File("own " + std::to_string(t))), contents[t]);
}

// ---- Scratch files ----

TEST(ScratchFile, CanBeReopenedByPathAndLeavesNothingBehind) {
    for (const auto naming : {ScratchFile::Naming::kUnnamedWherePossible, ScratchFile::Naming::kHiddenName}) {
        const bool hidden = naming == ScratchFile::Naming::kHiddenName;
        SCOPED_TRACE(hidden ? "hidden name" : "unnamed");
        Folder folder;
        {
            ScratchFile scratch(folder.Path().string(), naming);
            ASSERT_TRUE(scratch.IsOpen());
            ASSERT_TRUE(scratch.Write(kNew));
            // Read through a second open while the scratch file is still open, so the bytes must
            // already be out of any buffer of its own.
            EXPECT_EQ(Read(scratch.ReopenPath()), kNew);
            if (hidden) {
                ASSERT_EQ(folder.Names().size(), 1u);
                EXPECT_EQ(folder.Names()[0].rfind(".tulvar-", 0), 0u);
            } else {
                // This file system has unnamed files: nothing may show while the file is written.
                EXPECT_FALSE(scratch.HasName());
                EXPECT_TRUE(folder.Names().empty());
            }
        }
        EXPECT_TRUE(folder.Names().empty());
    }
}

// A child that made a hidden scratch file and was killed before it could remove it.
void LeaveAStaleScratchFile(const Folder& folder) {
    // The pipe tells the parent when the file has been made. The child then sleeps until it is
    // killed, so its ScratchFile destructor never runs, and waiting for it ensures that the writer
    // is really dead on return.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ScratchFile scratch(folder.Path().string(), ScratchFile::Naming::kHiddenName);
        const char made = scratch.IsOpen() ? 1 : 0;
        if (::write(ready[1], &made, 1) != 1) ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    char made = 0;
    EXPECT_EQ(::read(ready[0], &made, 1), 1);
    EXPECT_EQ(made, 1);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(ScratchFile, TheNextScratchFileInAFolderRemovesThoseOfDeadWritersOnly) {
    for (const auto naming : {ScratchFile::Naming::kUnnamedWherePossible, ScratchFile::Naming::kHiddenName}) {
        SCOPED_TRACE(naming == ScratchFile::Naming::kHiddenName ? "hidden name" : "unnamed");
        Folder folder;
        LeaveAStaleScratchFile(folder);
        ASSERT_EQ(folder.Names().size(), 1u) << "a killed writer leaves its hidden file";
        // More of the kind, as writers on other machines sharing the folder would leave them.
        Put(folder.File(".tulvar-AAAAAAAAAAAA.tmp"), kOld);
        Put(folder.File(".tulvar-0123456789ab.tmp"), kOld);
        // Its writer is this process and still running, so the opening of `next` must leave it in
        // place.
        ScratchFile live(folder.Path().string(), ScratchFile::Naming::kHiddenName);
        ASSERT_TRUE(live.IsOpen());
        // Names of other files, however alike, are not ours to remove.
        const std::vector<std::string> others{".tulvar-short.tmp", ".tulvar-abcdefghijkl.txt", "notes.tmp"};
        for (const std::string& name : others) Put(folder.File(name), kOld);
        const std::string liveName = fs::path(live.ReopenPath()).filename().string();

        ScratchFile next(folder.Path().string(), naming);
        ASSERT_TRUE(next.IsOpen());
        std::vector<std::string> expected = others;
        expected.push_back(liveName);
        // An unnamed file does not show in the listing, so only a hidden one adds a fifth name.
        if (next.HasName()) expected.push_back(fs::path(next.ReopenPath()).filename().string());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(folder.Names(), expected);
    }
}

TEST(ScratchFile, MoveToPutsTheWholeFileInPlaceOrLeavesThePathAlone) {
    Folder folder;
    ASSERT_EQ(::mkdir(folder.File("a folder").c_str(), 0755), 0);
    for (const auto naming : {ScratchFile::Naming::kUnnamedWherePossible, ScratchFile::Naming::kHiddenName}) {
        {
            ScratchFile scratch(folder.Path().string(), naming);
            ASSERT_TRUE(scratch.Write(kNew));
            // A file cannot take a folder's place. The block ends before the listing so that the
            // destructor has removed the scratch file by then.
            EXPECT_FALSE(scratch.MoveTo(folder.File("a folder")));
        }
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"a folder"});
        ScratchFile scratch(folder.Path().string(), naming);
        ASSERT_TRUE(scratch.Write(kNew));
        ASSERT_TRUE(scratch.MoveTo(folder.File("placed")));
        EXPECT_EQ(Read(folder.File("placed")), kNew);
        // Clears the way for the next round, which expects the folder to hold nothing but "a
        // folder" after its failed move.
        fs::remove(folder.File("placed"));
    }
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"a folder"});
}

}  // namespace
}  // namespace platform
