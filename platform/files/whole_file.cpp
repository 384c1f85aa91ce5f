#include "platform/files/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

WholeFile::WholeFile(const std::string& path) : m_path(path) {
    if (path.empty() || path.ends_with('/')) return;
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) return;
        if (!S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
            OpenDevice();
            return;
        }
        if (S_ISREG(existing.st_mode) && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return;
    }
    m_scratch.emplace(FolderOf(path));
    // The stream writes through its own descriptor; the scratch file keeps the first, and with
    // it the lock that marks the file as live, until the rename.
    const int fd = m_scratch->IsOpen() ? ::fcntl(m_scratch->Descriptor(), F_DUPFD_CLOEXEC, 0) : -1;
    if (fd >= 0) m_file = ::fdopen(fd, "wb");
    if (m_file == nullptr) {
        if (fd >= 0) ::close(fd);
        m_scratch.reset();
    }
}

bool WholeFile::OpenDevice() {
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    // Replaced by a regular file since we looked: not ours to overwrite in place.
    if (::fstat(fd, &info) != 0 || S_ISREG(info.st_mode) || (m_file = ::fdopen(fd, "wb")) == nullptr) {
        ::close(fd);
        return false;
    }
    return true;
}

WholeFile::~WholeFile() {
    if (m_file != nullptr) std::fclose(m_file);
}

bool WholeFile::Write(const void* data, size_t size) {
    if (m_file == nullptr || m_failed) return false;
    if (size != 0 && std::fwrite(data, 1, size, m_file) != size) m_failed = true;
    return !m_failed;
}

bool WholeFile::Seek(long long offset, int whence) {
    if (m_file == nullptr || m_failed) return false;
    return ::fseeko(m_file, static_cast<off_t>(offset), whence) == 0;
}

long long WholeFile::Tell() const {
    return m_file == nullptr ? -1 : static_cast<long long>(::ftello(m_file));
}

long long WholeFile::Size() const {
    if (m_file == nullptr) return -1;
    if (std::fflush(m_file) != 0) return -1;
    struct stat info {};
    if (::fstat(::fileno(m_file), &info) != 0) return -1;
    return static_cast<long long>(info.st_size);
}

bool WholeFile::Commit() {
    if (m_file == nullptr) return false;
    const bool written = !m_failed && std::ferror(m_file) == 0 && std::fflush(m_file) == 0;
    // Network file systems report late write errors at the close: it is checked before the rename.
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    if (!m_scratch) return written && closed;
    const bool placed = written && closed && m_scratch->MoveTo(m_path);
    m_scratch.reset();
    return placed;
}

bool WriteWholeFile(const std::string& path, std::span<const uint8_t> bytes) {
    WholeFile file(path);
    if (!file.IsOpen()) return false;
    file.Write(bytes.data(), bytes.size());
    return file.Commit();
}

}  // namespace platform
