// The file an encoder writes, removed again unless the whole file reached the disk.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace platform {

class OutputFile {
public:
    // Creates or truncates `path`; IsOpen() tells whether that worked.
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    [[nodiscard]] bool IsOpen() const { return m_file != nullptr; }
    // For libraries that write through a stdio stream; their short writes show in Close().
    [[nodiscard]] std::FILE* Stream() const { return m_file; }

    // False after any short write; the failure sticks, so callers may check only at the end.
    bool Write(const void* data, size_t size);
    bool Seek(long long offset, int whence);
    [[nodiscard]] long long Tell() const;
    [[nodiscard]] long long Size() const;

    // Flushes and closes; true only when every write and the close succeeded. Otherwise, and
    // when the object dies unclosed, the file is removed (if it is a regular file: a device such
    // as /dev/full is left alone).
    [[nodiscard]] bool Close();

private:
    void Discard();

    std::string m_path;
    std::FILE* m_file = nullptr;
    bool m_failed = false;
    bool m_removable = false;
};

}  // namespace platform
