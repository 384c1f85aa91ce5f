// The record walk of an enhanced metafile: every EMF record and every EMF+ record inside its
// comments is located and checked (sizes, counts, offsets, handle and object indices) before
// anything else sees the file. A malformed file is an error, never a read outside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/metafile_reader/emf_records.h"

namespace platform::metafile_reader {

struct EmfPlusRecordRef {
    uint16_t type = 0;
    uint16_t flags = 0;
    uint32_t size = 0;
    uint32_t dataSize = 0;
    size_t dataOffset = 0;  // in the file
};

struct MetafileRecord {
    uint32_t type = 0;
    uint32_t size = 0;
    size_t offset = 0;        // in the file
    size_t firstPlus = 0;     // into ParsedMetafile::plusRecords
    size_t plusCount = 0;     // EMF+ records carried by this comment record
};

struct ParsedMetafile {
    std::vector<uint8_t> bytes;
    EmrHeader header;
    std::vector<MetafileRecord> records;  // EMR_HEADER first, EMR_EOF last
    std::vector<EmfPlusRecordRef> plusRecords;
    // The file starts with an EmfPlusHeader right after EMR_HEADER: EMF+ records are to be played.
    bool hasEmfPlus = false;
    bool emfPlusDual = false;  // the header's D flag: GDI records follow as a fallback

    std::span<const uint8_t> RecordBytes(const MetafileRecord& r) const {
        return std::span<const uint8_t>(bytes).subspan(r.offset, r.size);
    }
    std::span<const EmfPlusRecordRef> PlusRecordsOf(const MetafileRecord& r) const {
        return std::span<const EmfPlusRecordRef>(plusRecords).subspan(r.firstPlus, r.plusCount);
    }
    std::span<const uint8_t> PlusData(const EmfPlusRecordRef& r) const {
        return std::span<const uint8_t>(bytes).subspan(r.dataOffset, r.dataSize);
    }
};

std::variant<ParsedMetafile, std::string> ParseMetafile(std::span<const uint8_t> file);
// The same without a copy: the parsed metafile keeps `file`.
std::variant<ParsedMetafile, std::string> ParseMetafile(std::vector<uint8_t>&& file);

constexpr uint64_t kMaxMetafileBytes = uint64_t{256} << 20;

// The whole file, or an error when it cannot be read or is larger than `maxBytes`.
std::variant<std::vector<uint8_t>, std::string> ReadFile(const std::filesystem::path& path,
                                                         uint64_t maxBytes = kMaxMetafileBytes);

}  // namespace platform::metafile_reader
