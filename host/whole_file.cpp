#include "host/whole_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tulvar_host {

FileBytes::~FileBytes() {
    if (m_data != nullptr) ::munmap(m_data, m_capacity);
}

bool FileBytes::Reserve(std::size_t capacity, bool populate) {
    if (capacity <= m_capacity) return true;
    void* grown = m_data == nullptr
                      ? ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS | (populate ? MAP_POPULATE : 0), -1, 0)
                      : ::mremap(m_data, m_capacity, capacity, MREMAP_MAYMOVE);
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

private:
    int m_fd;
};

std::string Reason(const std::string& path, const char* what) {
    return path + ": " + what + ": " + std::strerror(errno);
}

}  // namespace

std::variant<FileBytes, ReadFailure> ReadWholeFile(const std::string& path, std::size_t streamLimit) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return ReadFailure{Reason(path, "cannot open")};
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return ReadFailure{Reason(path, "cannot read")};
    if (S_ISDIR(status.st_mode)) return ReadFailure{path + ": is a folder, not a file"};

    // A regular file is read at its size plus one byte, which tells that it did not grow. Some
    // regular files (in /proc, say) give no size: they are read like a stream.
    const bool sized = S_ISREG(status.st_mode) && status.st_size > 0;
    constexpr std::size_t kChunk = std::size_t{1} << 16;
    const std::size_t first = sized ? static_cast<std::size_t>(status.st_size) + 1 : std::min(kChunk, streamLimit + 1);
    FileBytes bytes;
    const auto noMemory = [&](std::size_t size) {
        return ReadFailure{path + ": too large to hold in memory (" + std::to_string(size) + " bytes)"};
    };
    if (!bytes.Reserve(first, sized)) return noMemory(first);
    while (true) {
        if (bytes.size() == bytes.capacity()) {
            if (!sized && bytes.size() > streamLimit) {
                return ReadFailure{path + ": more than " + std::to_string(streamLimit) +
                                   " bytes read from a stream; give the description as a regular file"};
            }
            std::size_t grown = bytes.capacity() + std::max(kChunk, bytes.capacity() / 2);
            if (!sized) grown = std::min(grown, streamLimit + 1);
            if (!bytes.Reserve(grown, false)) return noMemory(grown);
        }
        const std::size_t from = bytes.size();
        const ssize_t got = ::read(file.get(), bytes.data() + from, bytes.capacity() - from);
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

}  // namespace tulvar_host
