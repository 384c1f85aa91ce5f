/*
 * Compresses data as independent deflate pieces on several threads and joins them into one zlib
 * stream. The input is either one span cut into pieces, or rows that each worker fetches from a
 * source as it claims a piece. Every piece but the last is rewritten by MakeJoinable() to end on a
 * byte boundary without a final block, so Joined() can simply copy them one after another. Workers
 * report through the Piece they fill: done is set last, and one piece left undone makes the whole
 * result empty. Joined() reads the pieces only after ForEachBand() has returned.
 */
#include "platform/encoders/deflate_pieces.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <new>
#include <vector>

#include "platform/encoders/deflate_blocks.h"
#include "platform/encoders/parallel_bands.h"
#include "platform/encoders/row_deflate.h"

namespace platform::png {

namespace {

using encoders::ByteBuffer;

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;

// The empty stored block that ends a piece: its three header bits (not final, stored) are zero,
// padded to a byte, then the length 0 and its complement.
constexpr std::array<uint8_t, 4> kStoredLength{0x00, 0x00, 0xFF, 0xFF};
// Room MakeJoinable() may need beyond the stream: one byte when the three header bits do not fit
// into the last one, plus the four length bytes.
constexpr size_t kJoinBytes = 1 + kStoredLength.size();
// The level the zlib header names for streams of the picture rows' compressor: it only informs.
constexpr int kPictureHeaderLevel = 1;

// One piece's input and result. inputBytes is kept apart from input because the rows' path drops
// the span once the piece is compressed, while joining the checksums still needs the length.
struct Piece {
    std::span<const uint8_t> input;
    size_t inputBytes = 0;
    ByteBuffer output;
    uint32_t adler = 1;
    size_t firstRow = 0;
    bool done = false;
};

// Turns a piece's stream into one that the next piece can follow: the final block is no longer
// marked final, and an empty stored block ends the piece on a byte boundary.
bool MakeJoinable(ByteBuffer& output, size_t& size) {
    // The buffer must have kJoinBytes of room after size; the writes below rely on it.
    const std::optional<FinalBlock> last = FindFinalBlock({output.data.get(), size});
    if (!last) return false;
    uint8_t* bytes = output.data.get();
    // Bits count from the lowest: start bit 19 is bit 3 of byte 2, so the mask is ~0x08.
    bytes[last->startBit / 8] &= static_cast<uint8_t>(~(1u << (last->startBit % 8)));
    const size_t endByte = last->endBit / 8;
    const unsigned endBits = last->endBit % 8;
    // The stored block's header bits, and the padding after them, are zero.
    bytes[endByte] &= static_cast<uint8_t>((1u << endBits) - 1);
    // Rounds the end plus three header bits up to whole bytes. An end at bit 45 gives 6 bytes, so
    // the header fits into byte 5; an end at bit 46 gives 7, and byte 6 must be zeroed because the
    // buffer was never cleared.
    size = (last->endBit + 3 + 7) / 8;
    if (size > endByte + 1) bytes[endByte + 1] = 0;
    std::copy(kStoredLength.begin(), kStoredLength.end(), bytes + size);
    size += kStoredLength.size();
    return true;
}

// No exception may leave here, as this runs inside a band. Any failure just returns with done
// still false.
void CompressPiece(Piece& piece, libdeflate_compressor* compressor, bool last) noexcept {
    try {
        piece.inputBytes = piece.input.size();
        const size_t bound = libdeflate_deflate_compress_bound(compressor, piece.input.size());
        piece.output = ByteBuffer::Uncleared(bound + kJoinBytes);
        // Only bound is offered as capacity, not the whole buffer, so the room for joining stays
        // free. A result of 0 means the output did not fit.
        size_t size = libdeflate_deflate_compress(compressor, piece.input.data(), piece.input.size(),
                                                  piece.output.data.get(), bound);
        if (size == 0) return;
        if (!last && !MakeJoinable(piece.output, size)) return;
        piece.output.size = size;
        piece.adler = libdeflate_adler32(1, piece.input.data(), piece.input.size());
        piece.done = true;
    } catch (const std::bad_alloc&) {
    }
}

void CompressPiece(Piece& piece, int level, bool last) noexcept {
    // Pieces are compressed at the same time and a libdeflate compressor must not be shared
    // between threads, so each piece gets its own here.
    Compressor compressor(libdeflate_alloc_compressor(level));
    if (compressor) CompressPiece(piece, compressor.get(), last);
}

// The zlib header libdeflate writes for its level, so that a stream reads the same either way.
std::array<uint8_t, 2> ZlibHeader(int level) {
    // Read as a big-endian number, the two header bytes must be a multiple of 31: 0x789C is 30876
    // = 31 * 996. A changed flag byte has to keep to that.
    const uint8_t flags = level < 2 ? 0x01 : level < 6 ? 0x5E : level == 6 ? 0x9C : 0xDA;
    return {0x78, flags};
}

// Highest byte first, the order zlib uses for its closing checksum.
void PutBe32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

std::optional<ByteBuffer> CompressAlone(std::span<const uint8_t> data, int level) {
    Compressor compressor(libdeflate_alloc_compressor(level));
    if (!compressor) return std::nullopt;
    ByteBuffer out = ByteBuffer::Uncleared(libdeflate_zlib_compress_bound(compressor.get(), data.size()));
    // out.size goes in as the capacity and comes back as the bytes actually used.
    out.size = libdeflate_zlib_compress(compressor.get(), data.data(), data.size(), out.data.get(),
                                        out.size);
    if (out.size == 0) return std::nullopt;
    return out;
}

// The pieces, each compressed, as one zlib stream. Throws std::bad_alloc.
std::optional<ByteBuffer> Joined(const std::vector<Piece>& parts, int level) {
    // The two header bytes and the four checksum bytes around the pieces.
    size_t total = 2 + 4;
    for (const Piece& part : parts) {
        if (!part.done) return std::nullopt;
        total += part.output.size;
    }
    ByteBuffer out = ByteBuffer::Uncleared(total);
    uint8_t* at = out.data.get();
    const std::array<uint8_t, 2> header = ZlibHeader(level);
    at = std::copy(header.begin(), header.end(), at);
    // parts must not be empty; both callers make at least one piece.
    uLong adler = parts[0].adler;
    for (size_t i = 0; i < parts.size(); ++i) {
        at = std::copy_n(parts[i].output.data.get(), parts[i].output.size, at);
        if (i > 0) {
            // Joins the checksum so far with that of the next piece, which takes the next piece's
            // uncompressed length. The pieces must therefore be taken in order.
            adler = adler32_combine64(adler, parts[i].adler, static_cast<z_off64_t>(parts[i].inputBytes));
        }
    }
    PutBe32(at, static_cast<uint32_t>(adler));
    return out;
}

}  // namespace

std::optional<ByteBuffer> CompressWhole(std::span<const uint8_t> data, int level) {
    const size_t pieces = encoders::BandsFor(data.size());
    // A level up wins back what the pieces lose by starting without history.
    return CompressInPieces(data, pieces > 1 ? std::min(level + 1, 12) : level, pieces);
}

std::optional<ByteBuffer> CompressInPieces(std::span<const uint8_t> data, int level, size_t pieces) {
    try {
        // No more pieces than bytes, so none is empty, and at least one even for empty data.
        pieces = std::clamp<size_t>(pieces, 1, std::max<size_t>(data.size(), 1));
        if (pieces == 1) return CompressAlone(data, level);

        std::vector<Piece> parts(pieces);
        for (size_t i = 0; i < pieces; ++i) {
            // Each end is computed like the next begin, so the pieces meet without gaps: 10 bytes
            // in 3 pieces are cut at 0, 3, 6 and 10.
            const size_t begin = data.size() * i / pieces;
            const size_t end = data.size() * (i + 1) / pieces;
            parts[i].input = data.subspan(begin, end - begin);
        }
        encoders::ForEachBand(pieces, [&](size_t i) { CompressPiece(parts[i], level, i + 1 == pieces); });

        return Joined(parts, level);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

namespace {

// Rows in pieces, each piece's rows made and compressed by one of up to BandsFor() workers;
// makeWorker() gives each thread an optional worker with void Compress(Piece&, bool last) noexcept.
template <typename MakeWorker>
std::optional<ByteBuffer> RowsInPieces(size_t rows, size_t rowBytes, const RowSource& source, size_t pieceBytes,
                                       int headerLevel, const MakeWorker& makeWorker) {
    try {
        // Pieces hold whole rows, at least one even if a row is longer than pieceBytes. With 1000
        // bytes per piece and rows of 300, a piece has 3 rows, and 10 rows make (10 + 2) / 3 = 4
        // pieces, the last with one row. Zero rows still make one piece, so that a complete stream
        // comes out.
        const size_t pieceRows = std::max<size_t>(1, pieceBytes / std::max<size_t>(rowBytes, 1));
        const size_t pieces = std::max<size_t>(1, (rows + pieceRows - 1) / pieceRows);
        std::vector<Piece> parts(pieces);
        const size_t workers = std::min(pieces, encoders::BandsFor(rows * rowBytes));
        // Hands out each piece number once, so a thread that finishes early takes the next piece
        // instead of waiting.
        std::atomic<size_t> next{0};
        encoders::ForEachBand(workers, [&](size_t) {
            try {
                auto worker = makeWorker();
                // A thread without a worker leaves before claiming anything, and the others take
                // over its share. If none is left, the pieces stay undone and Joined() returns
                // nothing.
                if (!worker) return;
                // One buffer per thread, large enough for a full piece and reused for each piece
                // the thread claims.
                ByteBuffer input = ByteBuffer::Uncleared(pieceRows * rowBytes);
                for (size_t i = next++; i < pieces; i = next++) {
                    const size_t first = i * pieceRows;
                    const size_t end = std::min(rows, first + pieceRows);
                    // Called from several threads at once, for separate row ranges and in no fixed
                    // order, so the source must allow that. It has to fill every byte of the
                    // range, as the buffer is not cleared.
                    source(first, end, input.data.get());
                    parts[i].input = {input.data.get(), (end - first) * rowBytes};
                    // Must be set before Compress(), since PictureWorker uses it to find the
                    // piece's row costs.
                    parts[i].firstRow = first;
                    worker->Compress(parts[i], i + 1 == pieces);
                    // The buffer is overwritten by the next piece and freed with the thread's
                    // work, so the span must not outlive this step.
                    parts[i].input = {};
                }
            } catch (const std::bad_alloc&) {
            }
        });
        return Joined(parts, headerLevel);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// Keeps one compressor for all pieces of its thread, instead of allocating one per piece.
struct LibdeflateWorker {
    Compressor compressor;
    void Compress(Piece& piece, bool last) noexcept { CompressPiece(piece, compressor.get(), last); }
};

// A piece as CompressPictureRows() makes it, its deflate data taken out of its zlib stream.
struct PictureWorker {
    size_t rowBytes;
    size_t pixelBytes;
    // Empty when no costs are wanted; otherwise it has one entry per row of the whole picture.
    // Each piece gets only its own rows' part, so threads never write to the same entries.
    std::span<uint32_t> rowCosts;
    void Compress(Piece& piece, bool last) noexcept {
        constexpr size_t kHeaderBytes = 2;
        constexpr size_t kChecksumBytes = 4;
        const std::span<uint32_t> costs =
            rowCosts.empty() ? rowCosts : rowCosts.subspan(piece.firstRow, piece.input.size() / rowBytes);
        const std::optional<ByteBuffer> stream = CompressPictureRows(piece.input, rowBytes, pixelBytes, costs);
        if (!stream || stream->size < kHeaderBytes + kChecksumBytes) return;
        try {
            // Drops the zlib header and checksum, leaving the raw deflate data that MakeJoinable()
            // and Joined() work on.
            size_t size = stream->size - kHeaderBytes - kChecksumBytes;
            piece.output = ByteBuffer::Uncleared(size + kJoinBytes);
            std::copy_n(stream->data.get() + kHeaderBytes, size, piece.output.data.get());
            if (!last && !MakeJoinable(piece.output, size)) return;
            piece.output.size = size;
            piece.inputBytes = piece.input.size();
            const uint8_t* checksum = stream->data.get() + stream->size - kChecksumBytes;
            // The stream's own closing checksum, stored highest byte first, already covers this
            // piece's input, so it is not computed again.
            piece.adler = uint32_t{checksum[0]} << 24 | uint32_t{checksum[1]} << 16 | uint32_t{checksum[2]} << 8 |
                          checksum[3];
            piece.done = true;
        } catch (const std::bad_alloc&) {
        }
    }
};

}  // namespace

std::optional<ByteBuffer> CompressRowsInPieces(size_t rows, size_t rowBytes, const RowSource& source,
                                               int level, size_t pieceBytes) {
    return RowsInPieces(rows, rowBytes, source, pieceBytes, level, [level] {
        std::optional<LibdeflateWorker> worker;
        // If the allocation fails, the optional stays empty and RowsInPieces() goes on without
        // this thread.
        if (Compressor compressor{libdeflate_alloc_compressor(level)}) {
            worker.emplace(LibdeflateWorker{std::move(compressor)});
        }
        return worker;
    });
}

std::optional<ByteBuffer> CompressPictureRowsInPieces(size_t rows, size_t rowBytes, size_t pixelBytes,
                                                      const RowSource& source, size_t pieceBytes,
                                                      std::span<uint32_t> rowCosts) {
    // The level passed here only chooses the header bytes; the compression itself is done by
    // CompressPictureRows(), which takes no level.
    return RowsInPieces(rows, rowBytes, source, pieceBytes, kPictureHeaderLevel, [rowBytes, pixelBytes, rowCosts] {
        return std::optional<PictureWorker>(PictureWorker{rowBytes, pixelBytes, rowCosts});
    });
}

}  // namespace platform::png
