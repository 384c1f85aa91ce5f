// GIF through giflib. A picture of at most 256 colours keeps them exactly; a richer one is
// quantised by libimagequant without dithering, its flat colours fixed in the palette, so that
// backgrounds, fills and lines keep their exact colour and only antialiased edges move.
#include <gif_lib.h>
#include <libimagequant.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/encoders/image_encoder.h"
#include "platform/files/whole_file.h"
#include "platform/encoders/pixel_rows.h"

namespace platform {

namespace {

constexpr int kMaxGifSide = 65535;
constexpr size_t kPaletteSize = 256;
// Colours counted at most: enough to find every colour that covers a fair share of the picture;
// later new colours are too rare to be fixed anyway, and memory stays bounded.
constexpr size_t kMaxCountedColours = 1 << 16;
// A flat colour covers at least 1/1024 of the picture (and 64 pixels); at most a quarter of the
// palette is fixed, so the quantiser keeps room for the edges.
constexpr uint64_t kFlatShareDivisor = 1024;
constexpr uint64_t kFlatMinPixels = 64;
constexpr size_t kMaxFixedColours = kPaletteSize / 4;

using ColourCounts = std::unordered_map<uint32_t, uint64_t>;

ColourCounts CountColours(const ImageView& image) {
    ColourCounts counts;
    for (int y = 0; y < image.height; ++y) {
        const uint32_t* row = encoders::PixelRow(image, y);
        for (int x = 0; x < image.width;) {
            const uint32_t colour = encoders::Rgb(row[x]);
            int end = x + 1;
            while (end < image.width && encoders::Rgb(row[end]) == colour) ++end;
            const auto run = static_cast<uint64_t>(end - x);
            if (auto found = counts.find(colour); found != counts.end()) {
                found->second += run;
            } else if (counts.size() < kMaxCountedColours) {
                counts.emplace(colour, run);
            }
            x = end;
        }
    }
    return counts;
}

struct IndexedPicture {
    std::vector<uint32_t> palette;  // 0x00RRGGBB
    std::vector<uint8_t> indices;   // width × height, rows top-down
};

IndexedPicture IndexExactly(const ImageView& image, const ColourCounts& counts) {
    IndexedPicture out;
    out.palette.reserve(counts.size());
    for (const auto& entry : counts) out.palette.push_back(entry.first);
    std::sort(out.palette.begin(), out.palette.end());
    std::unordered_map<uint32_t, uint8_t> indexOf;
    for (size_t i = 0; i < out.palette.size(); ++i) {
        indexOf.emplace(out.palette[i], static_cast<uint8_t>(i));
    }
    out.indices.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    uint8_t* next = out.indices.data();
    for (int y = 0; y < image.height; ++y) {
        const uint32_t* row = encoders::PixelRow(image, y);
        uint32_t lastColour = encoders::Rgb(row[0]);
        uint8_t lastIndex = indexOf.at(lastColour);
        for (int x = 0; x < image.width; ++x) {
            const uint32_t colour = encoders::Rgb(row[x]);
            if (colour != lastColour) {
                lastColour = colour;
                lastIndex = indexOf.at(colour);
            }
            *next++ = lastIndex;
        }
    }
    return out;
}

std::vector<uint32_t> FlatColours(const ImageView& image, const ColourCounts& counts) {
    const uint64_t pixels =
        static_cast<uint64_t>(image.width) * static_cast<uint64_t>(image.height);
    const uint64_t minimum = std::max(kFlatMinPixels, pixels / kFlatShareDivisor);
    std::vector<std::pair<uint64_t, uint32_t>> frequent;
    for (const auto& [colour, count] : counts) {
        if (count >= minimum) frequent.emplace_back(count, colour);
    }
    // Most frequent first; ties by colour so that the choice does not depend on hash order.
    std::sort(frequent.begin(), frequent.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    if (frequent.size() > kMaxFixedColours) frequent.resize(kMaxFixedColours);
    std::vector<uint32_t> colours;
    for (const auto& entry : frequent) colours.push_back(entry.second);
    return colours;
}

// libimagequant 2.17 loses a block on every picture above 4,194,304 pixels: it allocates the row
// of converted pixels when the image is made and again when it first reads it, and frees only
// the second. A host that keeps the plug-in would lose 16 bytes per pixel of width each time, so
// the quantiser's blocks are kept track of, and what it leaves is freed once its objects are gone.
// Constructed before the quantiser's first object and destroyed after its last.
class QuantiserBlocks {
public:
    QuantiserBlocks() : m_outer(std::exchange(t_current, this)) {}
    ~QuantiserBlocks() {
        t_current = m_outer;
        const std::lock_guard lock(s_mutex);
        for (auto at = s_owners.begin(); at != s_owners.end();) {
            if (at->second != this) {
                ++at;
                continue;
            }
            std::free(at->first);
            at = s_owners.erase(at);
        }
    }
    QuantiserBlocks(const QuantiserBlocks&) = delete;
    QuantiserBlocks& operator=(const QuantiserBlocks&) = delete;

    // The library's allocator. A block made on another thread (the library's own helpers) is
    // left to the library. Its vector code needs 16-byte alignment, which malloc gives here.
    static_assert(alignof(std::max_align_t) >= 16);
    static void* Allocate(size_t bytes) {
        void* block = std::malloc(bytes);
        if (block == nullptr || t_current == nullptr) return block;
        try {
            const std::lock_guard lock(s_mutex);
            s_owners.emplace(block, t_current);
        } catch (const std::bad_alloc&) {
            std::free(block);
            return nullptr;
        }
        return block;
    }
    static void Free(void* block) {
        if (block == nullptr) return;
        {
            const std::lock_guard lock(s_mutex);
            s_owners.erase(block);
        }
        std::free(block);
    }

private:
    QuantiserBlocks* m_outer;
    static inline thread_local QuantiserBlocks* t_current = nullptr;
    static inline std::mutex s_mutex;
    static inline std::unordered_map<void*, const QuantiserBlocks*> s_owners;
};

struct LiqAttrDeleter {
    void operator()(liq_attr* attr) const { liq_attr_destroy(attr); }
};
struct LiqImageDeleter {
    void operator()(liq_image* image) const { liq_image_destroy(image); }
};
struct LiqResultDeleter {
    void operator()(liq_result* result) const { liq_result_destroy(result); }
};

liq_color ToLiq(uint32_t pixel) {
    return liq_color{encoders::Red(pixel), encoders::Green(pixel), encoders::Blue(pixel), 255};
}

// libimagequant parallelises with OpenMP, whose idle threads then spin on every core for a while
// after each picture. A chart's palette comes out the same on one thread and sooner, so the
// quantiser runs on the calling thread only. The runtime arrives with libimagequant; the symbols
// are weak so that a build without it still links, and the caller's setting is restored.
extern "C" {
int omp_get_max_threads() __attribute__((weak));
void omp_set_num_threads(int) __attribute__((weak));
}

class OneOpenMpThread {
public:
    OneOpenMpThread() {
        if (omp_get_max_threads == nullptr || omp_set_num_threads == nullptr) return;
        saved_ = omp_get_max_threads();
        omp_set_num_threads(1);
    }
    ~OneOpenMpThread() {
        if (saved_ > 0) omp_set_num_threads(saved_);
    }
    OneOpenMpThread(const OneOpenMpThread&) = delete;
    OneOpenMpThread& operator=(const OneOpenMpThread&) = delete;

private:
    int saved_ = 0;
};

// The quantiser reads the picture row by row, so no RGBA copy of it is made.
void LiqRow(liq_color rowOut[], int y, int width, void* user) {
    const uint32_t* row = encoders::PixelRow(*static_cast<const ImageView*>(user), y);
    for (int x = 0; x < width; ++x) rowOut[x] = ToLiq(row[x]);
}

bool IndexByQuantising(const ImageView& image, const ColourCounts& counts, IndexedPicture& out) {
    const OneOpenMpThread oneThread;
    const QuantiserBlocks blocks;
    std::unique_ptr<liq_attr, LiqAttrDeleter> attr(
        liq_attr_create_with_allocator(QuantiserBlocks::Allocate, QuantiserBlocks::Free));
    if (!attr || liq_set_max_colors(attr.get(), static_cast<int>(kPaletteSize)) != LIQ_OK) {
        return false;
    }
    ImageView view = image;
    std::unique_ptr<liq_image, LiqImageDeleter> input(
        liq_image_create_custom(attr.get(), LiqRow, &view, image.width, image.height, 0.0));
    if (!input) return false;
    for (uint32_t colour : FlatColours(image, counts)) {
        if (liq_image_add_fixed_color(input.get(), ToLiq(colour)) != LIQ_OK) return false;
    }
    liq_result* rawResult = nullptr;
    if (liq_image_quantize(input.get(), attr.get(), &rawResult) != LIQ_OK) return false;
    std::unique_ptr<liq_result, LiqResultDeleter> result(rawResult);
    if (liq_set_dithering_level(result.get(), 0.0f) != LIQ_OK) return false;

    out.indices.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    if (liq_write_remapped_image(result.get(), input.get(), out.indices.data(),
                                 out.indices.size()) != LIQ_OK) {
        return false;
    }
    const liq_palette* palette = liq_get_palette(result.get());
    if (palette == nullptr || palette->count == 0 || palette->count > kPaletteSize) return false;
    out.palette.clear();
    for (unsigned i = 0; i < palette->count; ++i) {
        const liq_color& c = palette->entries[i];
        out.palette.push_back(uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b);
    }
    return true;
}

int GifWrite(GifFileType* gif, const GifByteType* data, int size) {
    return static_cast<WholeFile*>(gif->UserData)->Write(data, static_cast<size_t>(size)) ? size
                                                                                           : 0;
}

struct GifMapDeleter {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

bool WriteGif(WholeFile& file, const ImageView& image, const IndexedPicture& picture) {
    // giflib takes only power-of-two colour maps, of at least two entries.
    const auto mapSize =
        static_cast<int>(std::bit_ceil(std::max<size_t>(picture.palette.size(), 2)));
    std::vector<GifColorType> colours(static_cast<size_t>(mapSize), GifColorType{0, 0, 0});
    for (size_t i = 0; i < picture.palette.size(); ++i) {
        const uint32_t c = picture.palette[i];
        colours[i] = GifColorType{encoders::Red(c), encoders::Green(c), encoders::Blue(c)};
    }
    std::unique_ptr<ColorMapObject, GifMapDeleter> map(GifMakeMapObject(mapSize, colours.data()));
    if (!map) return false;

    int error = 0;
    GifFileType* gif = EGifOpen(&file, GifWrite, &error);
    if (gif == nullptr) return false;
    bool written = EGifPutScreenDesc(gif, image.width, image.height, map->BitsPerPixel, 0,
                                     map.get()) == GIF_OK &&
                   EGifPutImageDesc(gif, 0, 0, image.width, image.height, false, nullptr) == GIF_OK;
    const size_t width = static_cast<size_t>(image.width);
    for (int y = 0; written && y < image.height; ++y) {
        // giflib's line is not const, though it only reads it.
        auto* line =
            const_cast<GifPixelType*>(picture.indices.data() + width * static_cast<size_t>(y));
        written = EGifPutLine(gif, line, image.width) == GIF_OK;
    }
    // Closing writes the trailer and frees `gif` whatever happened before.
    const bool closed = EGifCloseFile(gif, &error) == GIF_OK;
    return written && closed;
}

}  // namespace

bool EncodeGif(const ImageView& image, const std::string& path) {
    if (!encoders::IsReadable(image)) return false;
    if (image.width > kMaxGifSide || image.height > kMaxGifSide) return false;
    try {
        const ColourCounts counts = CountColours(image);
        IndexedPicture picture;
        if (counts.size() <= kPaletteSize) {
            picture = IndexExactly(image, counts);
        } else if (!IndexByQuantising(image, counts, picture)) {
            return false;
        }
        WholeFile file(path);
        if (!file.IsOpen() || !WriteGif(file, image, picture)) return false;
        return file.Commit();
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace platform
