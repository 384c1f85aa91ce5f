// Whole files: reading one (a description may come from a file, a pipe or a device), and
// writing one that appears under its name whole or not at all.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace tulvar_host {

struct ReadFailure {
    std::string message;  // "PATH: what was found", for the user
};

// A file open for reading, closed when the object goes.
class OpenFile {
public:
    OpenFile(OpenFile&& other) noexcept : m_path(std::move(other.m_path)), m_fd(std::exchange(other.m_fd, -1)), m_size(other.m_size) {}
    OpenFile& operator=(OpenFile&&) = delete;
    ~OpenFile();

    const std::string& path() const { return m_path; }
    int fd() const { return m_fd; }
    // The size of a regular file that gives one; nullopt for pipes and devices, and for files
    // such as those in /proc that report none.
    std::optional<off_t> size() const { return m_size; }

private:
    friend std::variant<OpenFile, ReadFailure> OpenForReading(const std::string& path);
    OpenFile(std::string path, int fd, std::optional<off_t> size) : m_path(std::move(path)), m_fd(fd), m_size(size) {}

    std::string m_path;
    int m_fd;
    std::optional<off_t> m_size;
};

// A folder fails with "is a folder".
std::variant<OpenFile, ReadFailure> OpenForReading(const std::string& path);

// Bytes in one anonymous mapping, which grows in place.
class FileBytes {
public:
    FileBytes() = default;
    FileBytes(FileBytes&& other) noexcept { Swap(other); }
    FileBytes& operator=(FileBytes&& other) noexcept {
        FileBytes moved(std::move(other));
        Swap(moved);
        return *this;
    }
    ~FileBytes();

    std::string_view text() const { return {m_data, m_size}; }
    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_capacity; }
    char* data() { return m_data; }
    // Keeps the bytes held; false when there is no memory for it.
    [[nodiscard]] bool Reserve(std::size_t capacity);
    void Resize(std::size_t size) { m_size = size <= m_capacity ? size : m_capacity; }

private:
    void Swap(FileBytes& other) noexcept {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }

    char* m_data = nullptr;
    std::size_t m_size = 0, m_capacity = 0;
};

// All bytes of a file in one buffer. A file without a size (a pipe, a terminal, a device such
// as /dev/zero) is read as a stream: up to its end, its first NUL byte (kept as the last byte:
// the bytes are meant for a text format that holds none, and /dev/zero would never end), or
// `streamLimit` bytes, beyond which it fails.
inline constexpr std::size_t kStreamLimit = std::size_t{1} << 30;
std::variant<FileBytes, ReadFailure> ReadWholeFile(const OpenFile& file, std::size_t streamLimit = kStreamLimit);
std::variant<FileBytes, ReadFailure> ReadWholeFile(const std::string& path, std::size_t streamLimit = kStreamLimit);

// Writes `bytes` as the file at `path`: into a file of its own in the same folder, which replaces
// the path by a rename once written and closed (not synced: a crash of the whole system may
// lose the newest file). A failure, or a kill, leaves whatever was at the path as it was; a
// symbolic link there is replaced, not written through, and the file it names is kept. A path
// that names a device, a pipe or a descriptor (/dev/full, /dev/stdout, or a link to one) cannot
// be replaced and is written straight into. Returns why it failed, or nullopt.
std::optional<std::string> WriteWholeFile(const std::string& path, std::string_view bytes);

}  // namespace tulvar_host
