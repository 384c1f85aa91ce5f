// A file of our own in a given folder that no other writer can name, open or remove by accident.
//
// Where the file system has unnamed files (O_TMPFILE), it has no name until it is moved into
// place, so a killed process leaves nothing behind. Elsewhere it gets a fresh hidden name
// (".tulvar-" + 12 letters + ".tmp") and holds a lock on the file while open; making a scratch
// file in a folder removes the hidden files there whose writers have died, so they cannot pile
// up. Permissions are those of a file created with mode 0666 under the process's umask.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace platform {

class ScratchFile {
public:
    enum class Naming {
        kUnnamedWherePossible,
        kHiddenName,  // what a folder without unnamed files gets; for callers that must have a name
    };

    // Opens the file for reading and writing; IsOpen() tells whether that worked.
    explicit ScratchFile(const std::string& folder, Naming naming = Naming::kUnnamedWherePossible);
    // Removes the file unless MoveTo() put it into place.
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    [[nodiscard]] bool IsOpen() const { return m_fd >= 0; }
    [[nodiscard]] int Descriptor() const { return m_fd; }
    [[nodiscard]] bool HasName() const { return !m_name.empty(); }
    // A path by which this process can open the file while this object lives, for code that
    // takes a path rather than a descriptor.
    [[nodiscard]] std::string ReopenPath() const;

    // Writes all of `bytes` at the descriptor's offset; false after a short write.
    [[nodiscard]] bool Write(std::span<const uint8_t> bytes);

    // Renames the file over `path`, replacing a file or a symbolic link there (never writing
    // through it). The caller has flushed and checked its writes. False leaves `path` as it was.
    [[nodiscard]] bool MoveTo(const std::string& path);

private:
    bool OpenUnnamed();
    bool OpenNamed();
    bool LinkUnderFreshName();

    std::string m_folder;
    std::string m_name;  // empty while the file has none
    int m_fd = -1;
};

// The folder a file path lies in ("." for a bare name); what a scratch file for it needs.
[[nodiscard]] std::string FolderOf(const std::string& path);

}  // namespace platform
