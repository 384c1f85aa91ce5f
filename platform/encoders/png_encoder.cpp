// PNG, opaque: a palette of 1 to 8 bits when the picture has at most 256 colours, otherwise 8-bit
// RGB rows left unfiltered (charts are flat colour and repeated runs, which deflate finds without
// help). Rows up to 4 MiB, truecolour or palette, go to the picture-row compressor, which walks
// runs a word at a time where libdeflate hashes every byte of them; larger ones to libdeflate.
// No file may be larger than libpng's defaults would make of the same pixels, so where that fast
// choice can lose the picture is also encoded exactly as libpng's defaults do it (adaptive row
// filters, zlib level 6) and the smaller file is written. It can lose on gradients and
// photographs, on pictures that barely compress, on small pictures where a palette's own size
// counts, and on patterns that the row filters turn into repeats the fast search misses (a
// dotted line on every other row); for the last, both are compared on a sample of bands first.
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
#include "platform/encoders/png_reference.h"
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

std::optional<EncodedPng> EncodeReference(const ImageView& image) {
    std::vector<uint8_t> zlibBytes;
    const bool done = png::ReferenceRows(image, {0, image.height}, [&](std::span<const uint8_t> piece) {
        zlibBytes.insert(zlibBytes.end(), piece.begin(), piece.end());
        return true;
    });
    if (!done) return std::nullopt;
    EncodedPng out{TruecolourHeader(image), {}, encoders::ByteBuffer::Uncleared(zlibBytes.size())};
    std::copy(zlibBytes.begin(), zlibBytes.end(), out.zlibBytes.data.get());
    return out;
}

// Truecolour rows unfiltered: held whole where they are small, else made and compressed a
// piece at a time, so that a large picture's rows are never all held beside it.
std::optional<encoders::ByteBuffer> CompressRgbRows(const ImageView& image, std::span<uint32_t> rowCosts) {
    const size_t rowBytes = png::RgbRowBytes(image.width);
    if (rowBytes * static_cast<uint64_t>(image.height) <= kWholeRgbRowsBytes) {
        const encoders::ByteBuffer rows = png::UnfilteredRgbRows(image);
        return png::CompressPictureRows(rows.Bytes(), rowBytes, kRgbPixelBytes, rowCosts);
    }
    const png::RowSource rows = [&](size_t first, size_t end, uint8_t* out) {
        png::UnfilteredRgbRows(image, static_cast<int>(first), static_cast<int>(end), out);
    };
    const size_t height = static_cast<size_t>(image.height);
    std::optional<encoders::ByteBuffer> flat =
        png::CompressPictureRowsInPieces(height, rowBytes, kRgbPixelBytes, rows, kRgbPieceBytes, rowCosts);
    if (flat && flat->size <= rowBytes * height / kFlatShare) return flat;
    flat.reset();
    return png::CompressRowsInPieces(height, rowBytes, rows, kPiecesLevel, kRgbPieceBytes);
}

std::optional<encoders::ByteBuffer> CompressIndexRows(const ImageView& image,
                                                     const png::PictureSurvey& survey,
                                                     std::span<uint32_t> rowCosts) {
    const std::span<const uint8_t> rows = survey.indexRows.Bytes();
    if (rows.size() > kWholeRgbRowsBytes) return png::CompressWhole(rows, PaletteLevel(rows.size()));
    return png::CompressPictureRows(rows, png::IndexRowBytes(image.width, survey.bitDepth), 1, rowCosts);
}

// The fast encoding's bytes of each sample band, each band a stream of its own as the
// reference's are there.
std::optional<std::vector<uint64_t>> FastSampleBytes(const ImageView& image, const png::PictureSurvey& survey,
                                                     std::span<const png::RowBand> bands) {
    std::vector<uint64_t> bytes;
    std::vector<uint8_t> rgb;
    for (const png::RowBand& band : bands) {
        const size_t rows = static_cast<size_t>(band.end - band.first);
        std::optional<encoders::ByteBuffer> compressed;
        if (!survey.palette.empty()) {
            const size_t rowBytes = png::IndexRowBytes(image.width, survey.bitDepth);
            compressed = png::CompressPictureRows(survey.indexRows.Bytes().subspan(rowBytes * band.first, rowBytes * rows),
                                                  rowBytes, 1);
        } else {
            const size_t rowBytes = png::RgbRowBytes(image.width);
            rgb.resize(rowBytes * rows);
            png::UnfilteredRgbRows(image, band.first, band.end, rgb.data());
            compressed = png::CompressPictureRows(rgb, rowBytes, kRgbPixelBytes);
        }
        if (!compressed) return std::nullopt;
        bytes.push_back(compressed->size);
    }
    return bytes;
}

// Whether the fast encoding may be larger than the reference: the two are compared on a sample
// of bands, the reference's whole size estimated from the fast one's by their ratio there. A
// sample cannot see every picture whole: of random charts of dotted grids over bars and legends,
// one in 290 came out larger than libpng's file when truecolour files below 90 % of the estimate
// were kept. Below 85 %, and only where no band has the fast file above 95 % of the reference's
// there, about one in 1,600 does. The pump chart samples at 0.75, its 4000 x 3000 form at 0.80
// (0.87 in its worst band).
constexpr uint64_t kSafeSharePercent = 85;
constexpr uint64_t kSafeBandSharePercent = 95;
// Palette files need a wider margin on the whole: on dotted grids over flat bars the sample put
// them up to a fifth further below the reference than they were. Their bands say little alone
// (a palette's rows are a third of the bytes a band was sized for), so they are not checked one
// by one. The bundled examples' palette files sample at 0.53 to 0.73 of the reference.
constexpr uint64_t kSafePaletteSharePercent = 75;

std::optional<bool> SampleSaysFastMayLose(const ImageView& image, const png::PictureSurvey& survey,
                                          const EncodedPng& fast, std::span<const uint32_t> rowCosts) {
    const std::vector<png::RowBand> bands = png::SampleBands(image.width, image.height, rowCosts);
    const std::optional<std::vector<uint64_t>> fastSample = FastSampleBytes(image, survey, bands);
    if (!fastSample) return std::nullopt;
    const std::optional<std::vector<uint64_t>> referenceSample = png::ReferenceBytes(image, bands);
    if (!referenceSample) return std::nullopt;
    uint64_t fastSum = 0;
    uint64_t referenceSum = 0;
    bool bandLoses = false;
    for (size_t k = 0; k < bands.size(); ++k) {
        fastSum += (*fastSample)[k];
        referenceSum += (*referenceSample)[k];
        bandLoses = bandLoses || (*fastSample)[k] * 100 > kSafeBandSharePercent * (*referenceSample)[k];
    }
    if (fast.palette.empty() && bandLoses) return true;
    // fast > share * reference * (fast rows / fast sample), without division.
    const uint64_t share = fast.palette.empty() ? kSafeSharePercent : kSafePaletteSharePercent;
    return fast.VariableBytes() * fastSum * 100 > share * referenceSum * fast.zlibBytes.size;
}

bool EncodeHeld(const ImageView& image, png::PictureSurvey& survey, uint64_t rgbBytes, WholeFile& file) {
    // Where the fast encoding spends its bytes, for the sample to look there.
    std::vector<uint32_t> rowCosts(static_cast<size_t>(image.height), 0);
    std::optional<EncodedPng> fast;
    if (!survey.palette.empty()) {
        std::optional<encoders::ByteBuffer> zlibBytes = CompressIndexRows(image, survey, rowCosts);
        if (!zlibBytes) return false;
        fast = EncodedPng{PaletteHeader(image, survey), survey.palette, std::move(*zlibBytes)};
    } else {
        std::optional<encoders::ByteBuffer> zlibBytes = CompressRgbRows(image, rowCosts);
        if (!zlibBytes) return false;
        fast = EncodedPng{TruecolourHeader(image), {}, std::move(*zlibBytes)};
    }

    bool check = rgbBytes <= kAlwaysCheckedRgbBytes || survey.smoothRows > 0 ||
                 fast->zlibBytes.size > rgbBytes / kPoorCompression;
    if (!check) {
        const std::optional<bool> mayLose = SampleSaysFastMayLose(image, survey, *fast, rowCosts);
        if (!mayLose) return false;
        check = *mayLose;
    }
    survey.indexRows = {};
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
        const png::CompressedSink sink = [&](std::span<const uint8_t> piece) { return chunks.Data(piece); };
        if (!palette) return png::ReferenceRows(image, {0, image.height}, sink);
        png::ZlibStream stream(kDeflateLevel, Z_DEFAULT_STRATEGY, kStreamPieceBytes, sink);
        return stream.Add(survey.indexRows.Bytes()) && stream.Finish();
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
        const bool written = rgbBytes <= kWholeBufferRgbBytes ? EncodeHeld(image, survey, rgbBytes, file)
                                                              : EncodeStreamed(image, survey, file);
        return written && file.Commit();
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace platform
