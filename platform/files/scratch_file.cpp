#include "platform/files/scratch_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <utility>

namespace platform {

namespace {

constexpr std::string_view kPrefix = ".tulvar-";
constexpr std::string_view kSuffix = ".tmp";
constexpr size_t kRandomLetters = 12;
constexpr int kNameAttempts = 100;

bool IsScratchName(std::string_view name) {
    return name.size() == kPrefix.size() + kRandomLetters + kSuffix.size() && name.starts_with(kPrefix) &&
           name.ends_with(kSuffix);
}

// Letters from the kernel's generator; a mixed counter where that is unavailable. O_EXCL keeps
// names unique either way: randomness only spares retries between threads and processes.
std::string FreshName() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    uint8_t bytes[kRandomLetters];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        static std::atomic<uint64_t> counter{0};
        uint64_t z = counter.fetch_add(1) ^ (static_cast<uint64_t>(getpid()) << 40) ^
                     static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        for (uint8_t& b : bytes) {
            z += 0x9E3779B97F4A7C15ull;
            uint64_t m = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            m = (m ^ (m >> 27)) * 0x94D049BB133111EBull;
            b = static_cast<uint8_t>(m ^ (m >> 31));
        }
    }
    std::string name(kPrefix);
    for (uint8_t b : bytes) name += kLetters[b % (sizeof kLetters - 1)];
    name += kSuffix;
    return name;
}

std::string InFolder(const std::string& folder, const std::string& name) {
    return folder.ends_with('/') ? folder + name : folder + '/' + name;
}

// A hidden file whose lock we can take has no live writer; the name is checked to be the file
// we locked, so a file renamed or made under it meanwhile is left alone.
void RemoveStaleScratchFiles(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsScratchName(entry->d_name)) continue;
        const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino)
            ::unlinkat(dirFd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

}  // namespace

ScratchFile::ScratchFile(const std::string& folder, Naming naming) : m_folder(folder.empty() ? "." : folder) {
    // Unnamed files leave a hidden name behind only when their process dies between naming and
    // renaming; the folder is looked through all the same, since it may be shared with writers
    // on a system whose file system has no unnamed files. It costs a read of the folder.
    RemoveStaleScratchFiles(m_folder);
    if (naming == Naming::kUnnamedWherePossible && OpenUnnamed()) return;
    OpenNamed();
}

ScratchFile::~ScratchFile() {
    // Unlinked before the close gives up the lock, so that no sweeper sees it unlocked.
    if (!m_name.empty()) ::unlink(m_name.c_str());
    if (m_fd >= 0) ::close(m_fd);
}

bool ScratchFile::OpenUnnamed() {
    const int fd = ::open(m_folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    m_fd = fd;
    // The file is named through /proc when it is placed: without /proc it could never be.
    if (::access(ReopenPath().c_str(), F_OK) != 0) {
        ::close(std::exchange(m_fd, -1));
        return false;
    }
    // Held from the start, so that the moment it has a name it is already marked as live.
    ::flock(m_fd, LOCK_EX | LOCK_NB);
    return true;
}

bool ScratchFile::OpenNamed() {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = InFolder(m_folder, FreshName());
        const int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        // A sweeper may have opened the new file before we locked it: then it is, or is about
        // to be, unlinked, and another name is tried. Without locks (ENOLCK) no sweeper removes it.
        struct stat info {};
        const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
        if (locked && ::fstat(fd, &info) == 0 && info.st_nlink > 0) {
            m_fd = fd;
            m_name = std::move(name);
            return true;
        }
        ::close(fd);
    }
    return false;
}

std::string ScratchFile::ReopenPath() const {
    if (!m_name.empty()) return m_name;
    return m_fd < 0 ? std::string() : "/proc/self/fd/" + std::to_string(m_fd);
}

bool ScratchFile::Write(std::span<const uint8_t> bytes) {
    if (m_fd < 0) return false;
    while (!bytes.empty()) {
        const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes = bytes.subspan(static_cast<size_t>(written));
    }
    return true;
}

bool ScratchFile::LinkUnderFreshName() {
    const std::string source = ReopenPath();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = InFolder(m_folder, FreshName());
        if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            m_name = std::move(name);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

bool ScratchFile::MoveTo(const std::string& path) {
    if (m_fd < 0 || path.empty()) return false;
    // There is no call that gives an unnamed file a name over an existing one: a fresh name
    // first, then the rename, which replaces what is at `path` in one step.
    if (m_name.empty() && !LinkUnderFreshName()) return false;
    if (::rename(m_name.c_str(), path.c_str()) != 0) return false;
    m_name.clear();
    ::close(std::exchange(m_fd, -1));
    return true;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace platform
