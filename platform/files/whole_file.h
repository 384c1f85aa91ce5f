// A file that appears under its name whole or not at all.
//
// The writing goes to a scratch file in the target's folder, which Commit() renames over the
// target once every write, the flush and the close have succeeded. Until then, and whenever the
// writing fails or the process dies, whatever was at the path stays as it was. A symbolic link
// at the path is replaced, not written through; a device there (/dev/null, /dev/full) is written
// directly, since there is no file to keep and a device node must not be replaced.
//
// The data is not synced to the disk: a crash of the whole system may lose the newest file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "platform/files/scratch_file.h"

namespace platform {

class WholeFile {
public:
    // IsOpen() tells whether writing can begin. It cannot for a folder at the path, a missing or
    // read-only folder, or a regular file there that we may not write (it is kept, as a plain
    // create would keep it).
    explicit WholeFile(const std::string& path);
    ~WholeFile();
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    [[nodiscard]] bool IsOpen() const { return m_file != nullptr; }
    // For libraries that write through a stdio stream; their short writes show in Commit().
    [[nodiscard]] std::FILE* Stream() const { return m_file; }

    // False after any short write; the failure sticks, so callers may check only at the end.
    bool Write(const void* data, size_t size);
    bool Seek(long long offset, int whence);
    [[nodiscard]] long long Tell() const;
    [[nodiscard]] long long Size() const;

    // Flushes, closes and puts the file in place; true only when all of that succeeded.
    [[nodiscard]] bool Commit();

private:
    bool OpenDevice();

    std::string m_path;
    std::optional<ScratchFile> m_scratch;  // empty when writing straight into a device
    std::FILE* m_file = nullptr;
    bool m_failed = false;
};

// Writes `bytes` as the whole file at `path`, by the rules above.
[[nodiscard]] bool WriteWholeFile(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace platform
