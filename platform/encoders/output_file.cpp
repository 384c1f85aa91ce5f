/*
 * Writes a file through stdio and keeps it only if Close() succeeds. A failed write is remembered:
 * later writes are refused and Close() removes the file, as does destruction while still open.
 * Removal applies to regular files only.
 */
#include "platform/encoders/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

OutputFile::OutputFile(const std::string& path) : m_path(path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return;
    struct stat info {};
    // A path such as /dev/null opens as a device, which a failed write must not delete.
    m_removable = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    m_file = ::fdopen(fd, "wb");
    if (m_file == nullptr) {
        ::close(fd);
        if (m_removable) std::remove(m_path.c_str());
    }
}

OutputFile::~OutputFile() {
    if (m_file != nullptr) Discard();
}

bool OutputFile::Write(const void* data, size_t size) {
    if (m_file == nullptr || m_failed) return false;
    if (size != 0 && std::fwrite(data, 1, size, m_file) != size) m_failed = true;
    return !m_failed;
}

bool OutputFile::Seek(long long offset, int whence) {
    if (m_file == nullptr || m_failed) return false;
    return ::fseeko(m_file, static_cast<off_t>(offset), whence) == 0;
}

long long OutputFile::Tell() const {
    return m_file == nullptr ? -1 : static_cast<long long>(::ftello(m_file));
}

long long OutputFile::Size() const {
    if (m_file == nullptr) return -1;
    // fstat() misses bytes still in the stdio buffer: without the flush, 10 bytes just written
    // could count as 0.
    if (std::fflush(m_file) != 0) return -1;
    struct stat info {};
    if (::fstat(::fileno(m_file), &info) != 0) return -1;
    return static_cast<long long>(info.st_size);
}

bool OutputFile::Close() {
    if (m_file == nullptr) return false;
    const bool written = !m_failed && std::ferror(m_file) == 0 && std::fflush(m_file) == 0;
    // Runs even after a failed write, since the stream must be released either way.
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    if (written && closed) return true;
    if (m_removable) std::remove(m_path.c_str());
    return false;
}

void OutputFile::Discard() {
    std::fclose(m_file);
    m_file = nullptr;
    if (m_removable) std::remove(m_path.c_str());
}

}  // namespace platform
