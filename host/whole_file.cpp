#include "host/whole_file.h"
#include "host/grow_mapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace tulvar_host {

OpenFile::~OpenFile() {
    if (m_fd >= 0) ::close(m_fd);
}

FileBytes::~FileBytes() {
    if (m_data != nullptr) ::munmap(m_data, m_capacity);
}

bool FileBytes::Reserve(std::size_t capacity) {
    if (capacity <= m_capacity) return true;
    void* grown = m_data == nullptr
                      ? ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                      : GrowMapping(m_data, m_capacity, m_capacity, capacity);
    if (grown == MAP_FAILED) return false;
    m_data = static_cast<char*>(grown);
    m_capacity = capacity;
    return true;
}

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

std::string Reason(const std::string& path, const char* what) {
    return path + ": " + what + ": " + std::strerror(errno);
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

// /dev and /proc hold devices and descriptors, never files of ours: /dev/stdout is a link that
// must not be replaced even when the output it stands for is a regular file. /dev/shm is the
// exception, a folder of ordinary files in memory.
bool InDeviceFolder(const std::string& folder) {
    char resolved[PATH_MAX];
    if (::realpath(folder.c_str(), resolved) == nullptr) return false;
    const std::string_view at(resolved);
    if (at == "/dev/shm" || at.starts_with("/dev/shm/")) return false;
    return at == "/dev" || at.starts_with("/dev/") || at == "/proc" || at.starts_with("/proc/");
}

// A file of ours in a folder: without a name where the file system allows it, so that a killed
// process leaves nothing behind, else under a fresh hidden name. Removed unless moved into place.
class TemporaryFile {
public:
    TemporaryFile(std::string folder, std::string base) : m_folder(std::move(folder)), m_base(std::move(base)) {
        m_fd = ::open(m_folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (m_fd < 0 && errno != ENOENT && errno != EACCES && errno != EROFS) Name(-1);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (m_fd >= 0) ::close(m_fd);
        if (!m_name.empty()) ::unlink(m_name.c_str());
    }
    int fd() const { return m_fd; }

    // Gives the file a name, closes it (a network file system reports late write errors there)
    // and renames it over `path` in one step.
    bool MoveTo(const std::string& path) {
        if (m_name.empty() && !Name(m_fd)) return false;
        const int fd = std::exchange(m_fd, -1);
        if (::close(fd) != 0 || ::rename(m_name.c_str(), path.c_str()) != 0) return false;
        m_name.clear();
        return true;
    }

private:
    // Links the unnamed file `unnamed` under a fresh name, or (-1) creates a file under one.
    bool Name(int unnamed) {
        const std::string source = "/proc/self/fd/" + std::to_string(unnamed);
        for (int attempt = 0; attempt < 100; ++attempt) {
            // The base is cut so that a name that fits the folder still fits with the suffix.
            std::string name = m_folder + "/." + m_base.substr(0, 200) + "." + std::to_string(::getpid()) + "-" +
                               std::to_string(attempt) + ".tmp";
            const bool made = unnamed < 0 ? (m_fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666)) >= 0
                                          : ::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
            if (made) {
                m_name = std::move(name);
                return true;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }

    std::string m_folder, m_base, m_name;
    int m_fd = -1;
};

}  // namespace

std::variant<OpenFile, ReadFailure> OpenForReading(const std::string& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return ReadFailure{Reason(path, "cannot open")};
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return ReadFailure{Reason(path, "cannot read")};
    if (S_ISDIR(status.st_mode)) return ReadFailure{path + ": is a folder, not a file"};
    std::optional<off_t> size;
    if (S_ISREG(status.st_mode) && status.st_size > 0) size = status.st_size;
    return OpenFile(path, file.release(), size);
}

std::variant<FileBytes, ReadFailure> ReadWholeFile(const OpenFile& file, std::size_t streamLimit) {
    const std::string& path = file.path();
    // A sized file is read at its size plus one byte, which tells that it did not grow.
    const bool sized = file.size().has_value();
    constexpr std::size_t kChunk = std::size_t{1} << 16;
    const std::size_t first = sized ? static_cast<std::size_t>(*file.size()) + 1 : std::min(kChunk, streamLimit + 1);
    FileBytes bytes;
    const auto noMemory = [&](std::size_t size) {
        return ReadFailure{path + ": too large to hold in memory (" + std::to_string(size) + " bytes)"};
    };
    if (!bytes.Reserve(first)) return noMemory(first);
    while (true) {
        if (bytes.size() == bytes.capacity()) {
            if (!sized && bytes.size() > streamLimit) {
                return ReadFailure{path + ": more than " + std::to_string(streamLimit) +
                                   " bytes read from a stream; give the description as a regular file"};
            }
            std::size_t grown = bytes.capacity() + std::max(kChunk, bytes.capacity() / 2);
            if (!sized) grown = std::min(grown, streamLimit + 1);
            if (!bytes.Reserve(grown)) return noMemory(grown);
        }
        const std::size_t from = bytes.size();
        const ssize_t got = ::read(file.fd(), bytes.data() + from, bytes.capacity() - from);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return ReadFailure{Reason(path, "cannot read")};
        if (got == 0) break;
        bytes.Resize(from + static_cast<std::size_t>(got));
        if (!sized) {
            if (const void* nul = std::memchr(bytes.data() + from, '\0', bytes.size() - from)) {
                bytes.Resize(static_cast<std::size_t>(static_cast<const char*>(nul) - bytes.data()) + 1);
                break;
            }
        }
    }
    return bytes;
}

std::variant<FileBytes, ReadFailure> ReadWholeFile(const std::string& path, std::size_t streamLimit) {
    auto file = OpenForReading(path);
    if (auto* failure = std::get_if<ReadFailure>(&file)) return std::move(*failure);
    return ReadWholeFile(std::get<OpenFile>(file), streamLimit);
}

std::optional<std::string> WriteWholeFile(const std::string& path, std::string_view bytes) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) return std::string("is a folder, not a file");
    struct stat existing {};
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) return std::string("is a folder, not a file");
    if ((exists && !S_ISREG(existing.st_mode)) || InDeviceFolder(folder)) {
        const FileDescriptor device(::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC));
        if (device.get() < 0 || !WriteAll(device.get(), bytes)) return std::string(std::strerror(errno));
        return std::nullopt;
    }
    // A file we may not write is kept, as writing it in place would keep it.
    if (exists && ::access(path.c_str(), W_OK) != 0) return std::string(std::strerror(errno));
    TemporaryFile file(folder, base);
    if (file.fd() < 0 || !WriteAll(file.fd(), bytes) || !file.MoveTo(path)) return std::string(std::strerror(errno));
    return std::nullopt;
}

}  // namespace tulvar_host
