/*
 * Checks a whole metafile and indexes its records by offset, so that later code can take spans of
 * the bytes without checking them again. ParseMetafile first validates the header, whose size and
 * handle count bound the rest, then walks the records; each is decoded as a check, its object
 * index tested, and an EMF+ comment passed to WalkEmfPlus, which appends to the shared
 * plusRecords. The first failure ends the parse with a message naming the place. ReadFile supplies
 * the bytes under a size limit.
 */
#include "platform/metafile_reader/metafile_parser.h"

#include <fstream>
#include <optional>
#include <system_error>

#include "platform/metafile_reader/byte_reader.h"
#include "platform/metafile_reader/emfplus_records.h"
#include "platform/metafile_reader/record_types.h"

namespace platform::metafile_reader {

namespace {

// Prefix of the walk's error messages, ending in a colon and a space so that the reason can follow
// directly.
std::string Where(size_t index, uint32_t type, size_t offset) {
    return "record " + std::to_string(index) + " (" + EmfRecordName(type) + ") at offset " + std::to_string(offset) + ": ";
}

// The handle a record creates, selects or deletes, if it names one.
std::optional<uint32_t> HandleOf(uint32_t type, const EmfRecord& rec) {
    // std::get throws if the alternative does not match the type, so this must be called only with
    // the successfully decoded form of the same record.
    switch (type) {
        case EMR_CREATEPEN: return std::get<EmrCreatePen>(rec).ihPen;
        case EMR_EXTCREATEPEN: return std::get<EmrExtCreatePen>(rec).ihPen;
        case EMR_CREATEBRUSHINDIRECT: return std::get<EmrCreateBrushIndirect>(rec).ihBrush;
        case EMR_EXTCREATEFONTINDIRECTW: return std::get<EmrExtCreateFontIndirectW>(rec).ihFonts;
        case EMR_SELECTOBJECT:
        case EMR_DELETEOBJECT: {
            const uint32_t ih = std::get<EmrObjectIndex>(rec).ihObject;
            // A stock object does not occupy a slot of the handle table, so it is exempt from the
            // range check.
            if (ih & kStockObjectBit) return std::nullopt;
            return ih;
        }
        default: return std::nullopt;
    }
}

// The EMF+ records in the comment payload [begin, end) of the file.
std::string WalkEmfPlus(ParsedMetafile& m, size_t begin, size_t end) {
    const std::span<const uint8_t> file(m.bytes);
    size_t at = begin;
    while (at < end) {
        // Built only for an error: a well-formed file has thousands of records.
        const auto where = [at] { return "EMF+ record at offset " + std::to_string(at) + ": "; };
        // The fixed fields take 2+2+4+4 = 12 bytes and must be known to be there before they are
        // read.
        if (end - at < 12) return where() + "fewer than 12 bytes left in the comment";
        // The reader's span stops at the end of the comment, not of the file.
        ByteReader r(file.first(end), at);
        EmfPlusRecordRef ref;
        ref.type = r.U16();
        ref.flags = r.U16();
        ref.size = r.U32();
        ref.dataSize = r.U32();
        ref.dataOffset = at + 12;
        // The minimum of 12 also guarantees that `at` advances, so the loop ends, and keeps
        // ref.size - 12 below from wrapping.
        if (ref.size < 12 || ref.size % 4 != 0) return where() + "Size " + std::to_string(ref.size) + " is not a multiple of 4 of at least 12";
        // Compared with the bytes left instead of adding to `at`, so a huge Size cannot overflow
        // the sum.
        if (ref.size > end - at) return where() + "Size " + std::to_string(ref.size) + " beyond its comment record";
        // PlusData takes its span unchecked, so this test has to come before it. Size 28 allows a
        // DataSize of up to 16; a smaller one leaves padding.
        if (ref.dataSize > ref.size - 12) return where() + "DataSize " + std::to_string(ref.dataSize) + " beyond its Size";
        // Decoded only to prove that it can be; what is kept is the reference, and users decode
        // again from the bytes.
        auto decoded = DecodeEmfPlusRecord(ref.type, ref.flags, m.PlusData(ref));
        if (auto* error = std::get_if<std::string>(&decoded)) return where() + EmfPlusRecordName(ref.type) + ": " + *error;
        m.plusRecords.push_back(ref);
        at += ref.size;
    }
    // An empty string means success; the errors above are never empty because they begin with
    // where().
    return {};
}

}  // namespace

std::variant<ParsedMetafile, std::string> ParseMetafile(std::span<const uint8_t> file) {
    return ParseMetafile(std::vector<uint8_t>(file.begin(), file.end()));
}

std::variant<ParsedMetafile, std::string> ParseMetafile(std::vector<uint8_t>&& bytes) {
    const std::span<const uint8_t> file(bytes);
    if (file.size() < 8) return std::string("truncated before the first record");
    ByteReader head(file);
    const uint32_t firstType = head.U32();
    const uint32_t firstSize = head.U32();
    if (firstType != EMR_HEADER) return std::string("the first record is not EMR_HEADER");
    if (firstSize % 4 != 0 || firstSize > file.size()) return std::string("EMR_HEADER: Size beyond the file");
    auto decodedHeader = DecodeEmfRecord(file.first(firstSize));
    if (auto* error = std::get_if<std::string>(&decodedHeader)) return "EMR_HEADER: " + *error;
    // A copy, so it stays valid for the whole walk.
    const EmrHeader header = std::get<EmrHeader>(std::get<EmfRecord>(decodedHeader));
    if (header.RecordSignature != kEmfSignature) return std::string("EMR_HEADER: RecordSignature is not \" EMF\"");
    // Must match exactly, so trailing bytes are refused as well as a truncated file.
    if (header.Bytes != file.size())
        return "EMR_HEADER: Bytes " + std::to_string(header.Bytes) + " differs from the file's " + std::to_string(file.size());
    // This also keeps Handles - 1 in the range message below from wrapping.
    if (header.Handles == 0) return std::string("EMR_HEADER: Handles is 0, but index 0 is reserved");

    ParsedMetafile m;
    // `bytes` is given up here; from now on the data is reached through m.bytes.
    m.bytes = std::move(bytes);
    m.header = header;
    // Starts at 0 again, so the header becomes records[0] and passes the same checks as the
    // others.
    size_t at = 0;
    bool sawEof = false;
    while (at < m.bytes.size()) {
        const size_t index = m.records.size();
        if (sawEof) return "record " + std::to_string(index) + " at offset " + std::to_string(at) + ": a record after EMR_EOF";
        if (m.bytes.size() - at < 8) return "record " + std::to_string(index) + " at offset " + std::to_string(at) + ": truncated";
        ByteReader r(std::span<const uint8_t>(m.bytes), at);
        MetafileRecord rec;
        rec.type = r.U32();
        rec.size = r.U32();
        rec.offset = at;
        const auto where = [&] { return Where(index, rec.type, rec.offset); };
        // At least 8 bytes per record keeps the walk moving forward.
        if (rec.size < 8 || rec.size % 4 != 0) return where() + "Size " + std::to_string(rec.size) + " is not a multiple of 4 of at least 8";
        if (rec.size > m.bytes.size() - at) return where() + "Size " + std::to_string(rec.size) + " beyond the file";
        if (index > 0 && rec.type == EMR_HEADER) return where() + "a second EMR_HEADER";
        auto decoded = DecodeEmfRecord(m.RecordBytes(rec));
        if (auto* error = std::get_if<std::string>(&decoded)) return where() + *error;
        const EmfRecord& fields = std::get<EmfRecord>(decoded);
        if (auto handle = HandleOf(rec.type, fields)) {
            // Index 0 is reserved: with Handles 5 the valid indices are 1 to 4.
            if (*handle == 0 || *handle >= header.Handles)
                return where() + "object index " + std::to_string(*handle) + " outside 1.." + std::to_string(header.Handles - 1);
        }
        if (const auto* comment = std::get_if<EmrComment>(&fields); comment && comment->CommentIdentifier == kEmfPlusCommentId) {
            rec.firstPlus = m.plusRecords.size();
            // The EMF+ data begins after Type, Size, DataSize and the identifier, 16 bytes in, and
            // DataSize counts from offset 12, including the identifier. A comment at 108 with
            // DataSize 32 is walked from 124 to 152.
            if (std::string error = WalkEmfPlus(m, at + 16, at + 12 + comment->DataSize); !error.empty()) return where() + error;
            rec.plusCount = m.plusRecords.size() - rec.firstPlus;
        }
        sawEof = rec.type == EMR_EOF;
        m.records.push_back(rec);
        at += rec.size;
    }
    if (!sawEof) return std::string("no EMR_EOF at the end");
    if (m.records.size() != header.Records)
        return "EMR_HEADER: Records " + std::to_string(header.Records) + " differs from the " + std::to_string(m.records.size()) + " in the file";

    // Only the very first EMF+ record of the second EMF record counts; the size test covers a file
    // that has no second record.
    if (m.records.size() > 1 && m.records[1].plusCount > 0 && m.plusRecords[m.records[1].firstPlus].type == EmfPlusHeader) {
        m.hasEmfPlus = true;
        m.emfPlusDual = m.plusRecords[m.records[1].firstPlus].flags & 0x1;
    }
    return m;
}

// The size is checked before the buffer is allocated, so a file over the limit costs no memory.
// File errors are returned as text, with the error_code overload used to avoid an exception.
std::variant<std::vector<uint8_t>, std::string> ReadFile(const std::filesystem::path& path, uint64_t maxBytes) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return "cannot read " + path.string() + ": " + ec.message();
    if (size > maxBytes) return path.string() + " is larger than " + std::to_string(maxBytes) + " bytes";
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot open " + path.string();
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A short read, as when the file shrinks after its size was taken, is an error rather than a
    // buffer with a zero tail.
    if (in.gcount() != static_cast<std::streamsize>(bytes.size())) return "cannot read all of " + path.string();
    return bytes;
}

}  // namespace platform::metafile_reader
