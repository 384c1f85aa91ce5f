// PNG, opaque: a palette of 1 to 8 bits when the picture has at most 256 colours, otherwise 8-bit
// RGB rows left unfiltered (charts are flat colour and repeated runs, which deflate finds without
// help). Rows up to 4 MiB, truecolour or palette, go to the picture-row compressor, which walks
// runs a word at a time where libdeflate hashes every byte of them; larger ones to libdeflate.
// No file may be larger than libpng's defaults would make of the same pixels, so where that fast
// choice can lose (gradients and photographs, pictures that barely compress, small pictures where
// a palette's own size counts) the picture is also encoded exactly as libpng's defaults do it
// (adaptive row filters, zlib level 6) and the smaller file is written.
// Only the image header, palette, data and end chunks are written.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <libdeflate.h>
#include <zlib.h>

#include "platform/encoders/deflate_pieces.h"
#include "platform/encoders/image_encoder.h"
#include "platform/encoders/png_rows.h"
#include "platform/encoders/row_deflate.h"
#include "platform/encoders/zlib_streams.h"
#include "platform/encoders/pixel_rows.h"
#include "platform/files/whole_file.h"

namespace platform {

namespace {

constexpr int kDeflateLevel = 6;
// Palette rows of a chart compress far below libpng's form at any level; where they are large
// enough for the time to count, level 2 takes a fifth less time than 6 for a file a tenth larger.
constexpr int kLargePaletteLevel = 2;
constexpr uint64_t kLargePaletteRowBytes = 256 * 1024;
// libpng's defaults, which the reference encoding repeats.
constexpr int kReferenceLevel = 6;
constexpr int kReferenceStrategy = Z_FILTERED;

// The fast choice is checked against the reference when the picture is small (the reference is
// cheap there, and a palette's own size counts), when any of its rows is smooth (a gradient or a
// photograph, where predicting filters win), or when it compresses to more than 1/8 of its rows.
constexpr uint64_t kAlwaysCheckedRgbBytes = 256 * 1024;
constexpr uint64_t kPoorCompression = 8;

// Truecolour rows above this are made and compressed in pieces of kRgbPieceBytes, first by the
// run-aware deflate, on several threads. Where the picture has more fine detail (long antialiased
// slopes) than a flat chart, it compresses to over 1/kFlatShare of its rows and the run-aware
// search can lose to libpng's filters: libdeflate's level 7 does it again.
constexpr uint64_t kWholeRgbRowsBytes = uint64_t{4} << 20;
constexpr size_t kRgbPieceBytes = size_t{1} << 20;
constexpr uint64_t kFlatShare = 128;
// A level up wins back what the pieces lose by starting without history.
constexpr int kPiecesLevel = kDeflateLevel + 1;

// Above this the rows are not held whole: they are streamed through zlib, one piece at a time.
constexpr uint64_t kWholeBufferRgbBytes = uint64_t{128} << 20;
constexpr size_t kStreamPieceBytes = 256 * 1024;
// A chunk's length field holds 31 bits.
constexpr size_t kMaxChunkBytes = size_t{1} << 30;

constexpr size_t kRgbPixelBytes = 3;
constexpr uint8_t kColourTypeTruecolour = 2;
constexpr uint8_t kColourTypePalette = 3;

struct ImageHeader {
    int width;
    int height;
    int bitDepth;
    uint8_t colourType;
};

int PaletteLevel(uint64_t rowBytes) {
    return rowBytes >= kLargePaletteRowBytes ? kLargePaletteLevel : kDeflateLevel;
}

ImageHeader TruecolourHeader(const ImageView& image) {
    return ImageHeader{image.width, image.height, 8, kColourTypeTruecolour};
}

ImageHeader PaletteHeader(const ImageView& image, const png::PictureSurvey& survey) {
    return ImageHeader{image.width, image.height, survey.bitDepth, kColourTypePalette};
}

void PutBe32(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

// Chunks into a file: length, type, data and the CRC of type and data.
class ChunkWriter {
public:
    explicit ChunkWriter(WholeFile& file) : m_file(file) {}

    bool Signature() {
        static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        return m_file.Write(kSignature, sizeof kSignature);
    }

    bool Chunk(const char (&type)[5], std::span<const uint8_t> data) {
        std::array<uint8_t, 8> head{};
        PutBe32(head.data(), static_cast<uint32_t>(data.size()));
        std::copy(type, type + 4, head.begin() + 4);
        uint32_t crc = libdeflate_crc32(0, head.data() + 4, 4);
        // A null buffer would restart the CRC, as zlib's convention has it.
        if (!data.empty()) crc = libdeflate_crc32(crc, data.data(), data.size());
        std::array<uint8_t, 4> tail{};
        PutBe32(tail.data(), crc);
        return m_file.Write(head.data(), head.size()) && m_file.Write(data.data(), data.size()) &&
               m_file.Write(tail.data(), tail.size());
    }

    bool Header(const ImageHeader& header) {
        std::array<uint8_t, 13> data{};
        PutBe32(data.data(), static_cast<uint32_t>(header.width));
        PutBe32(data.data() + 4, static_cast<uint32_t>(header.height));
        data[8] = static_cast<uint8_t>(header.bitDepth);
        data[9] = header.colourType;
        // Compression, filter method and interlace: 0, the only methods, and no interlace.
        return Chunk("IHDR", data);
    }

    bool Palette(const std::vector<uint32_t>& colours) {
        std::vector<uint8_t> data;
        data.reserve(colours.size() * 3);
        for (uint32_t c : colours) {
            data.push_back(encoders::Red(c));
            data.push_back(encoders::Green(c));
            data.push_back(encoders::Blue(c));
        }
        return Chunk("PLTE", data);
    }

    bool Data(std::span<const uint8_t> zlibBytes) {
        bool written = true;
        while (written && !zlibBytes.empty()) {
            const size_t part = std::min(zlibBytes.size(), kMaxChunkBytes);
            written = Chunk("IDAT", zlibBytes.first(part));
            zlibBytes = zlibBytes.subspan(part);
        }
        return written;
    }

    bool End() { return Chunk("IEND", {}); }

private:
    WholeFile& m_file;
};

// A PNG held in memory until it is known to be the one to write.
struct EncodedPng {
    ImageHeader header;
    std::vector<uint32_t> palette;
    encoders::ByteBuffer zlibBytes;

    // What sets one candidate's file apart from another's: data, palette and their chunks.
    uint64_t VariableBytes() const {
        const uint64_t chunks = (zlibBytes.size + kMaxChunkBytes - 1) / kMaxChunkBytes;
        const uint64_t paletteBytes = palette.empty() ? 0 : 12 + 3 * palette.size();
        return zlibBytes.size + 12 * chunks + paletteBytes;
    }
};

bool WritePng(WholeFile& file, const ImageHeader& header, const std::vector<uint32_t>& palette,
              const std::function<bool(ChunkWriter&)>& writeData) {
    ChunkWriter chunks(file);
    return chunks.Signature() && chunks.Header(header) &&
           (palette.empty() || chunks.Palette(palette)) && writeData(chunks) && chunks.End();
}

// Feeds the rows as libpng's defaults filter them, from unfiltered RGB rows of the picture.
template <typename RgbRowOf>
bool FeedReferenceRows(const ImageView& image, RgbRowOf rgbRowOf, png::ZlibStream& stream) {
    png::AdaptiveRowFilter filter(image.width);
    std::vector<uint8_t> filtered(png::RgbRowBytes(image.width));
    const uint8_t* above = nullptr;
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* rgb = rgbRowOf(y);
        filter.Filter(rgb, above, filtered.data());
        if (!stream.Add(filtered)) return false;
        above = rgb;
    }
    return stream.Finish();
}

std::optional<EncodedPng> EncodeReference(const ImageView& image) {
    std::vector<uint8_t> zlibBytes;
    png::ZlibStream stream(kReferenceLevel, kReferenceStrategy, kStreamPieceBytes,
                           [&](std::span<const uint8_t> piece) {
                               zlibBytes.insert(zlibBytes.end(), piece.begin(), piece.end());
                               return true;
                           });
    std::array<std::vector<uint8_t>, 2> rgb;
    for (auto& row : rgb) row.resize(png::RgbRowBytes(image.width));
    const auto rgbRowOf = [&](int y) {
        uint8_t* row = rgb[static_cast<size_t>(y) & 1].data();
        png::UnfilteredRgbRows(image, y, y + 1, row);
        return static_cast<const uint8_t*>(row + 1);
    };
    if (!FeedReferenceRows(image, rgbRowOf, stream)) return std::nullopt;
    EncodedPng out{TruecolourHeader(image), {}, encoders::ByteBuffer::Uncleared(zlibBytes.size())};
    std::copy(zlibBytes.begin(), zlibBytes.end(), out.zlibBytes.data.get());
    return out;
}

// Truecolour rows unfiltered: held whole where they are small, else made and compressed a
// piece at a time, so that a large picture's rows are never all held beside it.
std::optional<encoders::ByteBuffer> CompressRgbRows(const ImageView& image) {
    const size_t rowBytes = png::RgbRowBytes(image.width);
    if (rowBytes * static_cast<uint64_t>(image.height) <= kWholeRgbRowsBytes) {
        const encoders::ByteBuffer rows = png::UnfilteredRgbRows(image);
        return png::CompressPictureRows(rows.Bytes(), rowBytes, kRgbPixelBytes);
    }
    const png::RowSource rows = [&](size_t first, size_t end, uint8_t* out) {
        png::UnfilteredRgbRows(image, static_cast<int>(first), static_cast<int>(end), out);
    };
    const size_t height = static_cast<size_t>(image.height);
    std::optional<encoders::ByteBuffer> flat =
        png::CompressPictureRowsInPieces(height, rowBytes, kRgbPixelBytes, rows, kRgbPieceBytes);
    if (flat && flat->size <= rowBytes * height / kFlatShare) return flat;
    flat.reset();
    return png::CompressRowsInPieces(height, rowBytes, rows, kPiecesLevel, kRgbPieceBytes);
}

std::optional<encoders::ByteBuffer> CompressIndexRows(const ImageView& image,
                                                     const png::PictureSurvey& survey) {
    const std::span<const uint8_t> rows = survey.indexRows.Bytes();
    if (rows.size() > kWholeRgbRowsBytes) return png::CompressWhole(rows, PaletteLevel(rows.size()));
    const size_t rowBytes = 1 + (static_cast<size_t>(image.width) * survey.bitDepth + 7) / 8;
    return png::CompressPictureRows(rows, rowBytes, 1);
}

bool EncodeHeld(const ImageView& image, png::PictureSurvey& survey, WholeFile& file) {
    const uint64_t rgbBytes = png::RgbRowBytes(image.width) * static_cast<uint64_t>(image.height);

    std::optional<EncodedPng> fast;
    if (!survey.palette.empty()) {
        std::optional<encoders::ByteBuffer> zlibBytes = CompressIndexRows(image, survey);
        if (!zlibBytes) return false;
        fast = EncodedPng{PaletteHeader(image, survey), std::move(survey.palette), std::move(*zlibBytes)};
        survey.indexRows = {};
    } else {
        std::optional<encoders::ByteBuffer> zlibBytes = CompressRgbRows(image);
        if (!zlibBytes) return false;
        fast = EncodedPng{TruecolourHeader(image), {}, std::move(*zlibBytes)};
    }

    const bool check = rgbBytes <= kAlwaysCheckedRgbBytes ||
                       survey.smoothRows > 0 ||
                       fast->zlibBytes.size > rgbBytes / kPoorCompression;
    const EncodedPng* chosen = &*fast;
    std::optional<EncodedPng> reference;
    if (check) {
        reference = EncodeReference(image);
        if (!reference) return false;
        if (reference->VariableBytes() < fast->VariableBytes()) chosen = &*reference;
    }
    return WritePng(file, chosen->header, chosen->palette,
                    [&](ChunkWriter& chunks) { return chunks.Data(chosen->zlibBytes.Bytes()); });
}

// For pictures too large to hold their rows, where no two encodings can be compared: the palette
// rows unless some row is smooth, else libpng's default encoding, which holds one row at a time.
bool EncodeStreamed(const ImageView& image, const png::PictureSurvey& survey, WholeFile& file) {
    const bool palette = !survey.palette.empty() && survey.smoothRows == 0;
    const ImageHeader header = palette ? PaletteHeader(image, survey) : TruecolourHeader(image);
    static const std::vector<uint32_t> kNoPalette;
    return WritePng(file, header, palette ? survey.palette : kNoPalette, [&](ChunkWriter& chunks) {
        png::ZlibStream stream(palette ? kDeflateLevel : kReferenceLevel,
                               palette ? Z_DEFAULT_STRATEGY : kReferenceStrategy, kStreamPieceBytes,
                               [&](std::span<const uint8_t> piece) { return chunks.Data(piece); });
        if (palette) return stream.Add(survey.indexRows.Bytes()) && stream.Finish();
        std::array<std::vector<uint8_t>, 2> rgb;
        for (auto& row : rgb) row.resize(static_cast<size_t>(image.width) * 3);
        const auto rgbRowOf = [&](int y) {
            uint8_t* row = rgb[static_cast<size_t>(y) & 1].data();
            encoders::CopyRowAsRgb(image, y, row);
            return static_cast<const uint8_t*>(row);
        };
        return FeedReferenceRows(image, rgbRowOf, stream);
    });
}

}  // namespace

bool EncodePng(const ImageView& image, const std::string& path) {
    if (!encoders::IsReadable(image)) return false;
    try {
        png::PictureSurvey survey = png::SurveyPicture(image);
        const uint64_t rgbBytes = png::RgbRowBytes(image.width) * static_cast<uint64_t>(image.height);
        WholeFile file(path);
        if (!file.IsOpen()) return false;
        const bool written = rgbBytes <= kWholeBufferRgbBytes ? EncodeHeld(image, survey, file)
                                                              : EncodeStreamed(image, survey, file);
        return written && file.Commit();
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace platform
