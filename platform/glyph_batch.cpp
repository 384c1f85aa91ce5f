#include "platform/glyph_batch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>

#include <cairo.h>
#include <emmintrin.h>
#include <pixman.h>

namespace platform {

// One glyph's coverage as Cairo rasterises it, cut to its inked pixels.
struct GlyphImage {
    bool usable = false;
    // The outline's box from the origin, in Cairo's 1/256 pixels: what Cairo's overlap test sees.
    int64_t boxLeft = 0, boxTop = 0, boxRight = 0, boxBottom = 0;
    int left = 0, top = 0;  // of the image, from the glyph origin's pixel
    int width = 0, height = 0;
    std::vector<uint32_t> bits;  // a8 rows, 4-byte aligned as pixman wants them
    pixman_image_t* image = nullptr;
    std::vector<uint64_t> ink;  // for glyphs at most 64 pixels wide, a bit per inked pixel of each row

    GlyphImage() = default;
    GlyphImage(const GlyphImage&) = delete;
    GlyphImage& operator=(const GlyphImage&) = delete;
    ~GlyphImage() {
        if (image) pixman_image_unref(image);
    }
    bool Masks() const { return !ink.empty(); }
    size_t Bytes() const { return sizeof(*this) + bits.size() * sizeof(uint32_t) + ink.size() * sizeof(uint64_t); }
};

namespace {

constexpr int kMaxGlyphSide = 512;        // larger glyphs go through Cairo
constexpr size_t kQueueLimit = 1u << 16;  // glyphs queued before the caller is asked to flush
// What a thread's glyph images may take between batches; past it a batch is flushed early so
// that the cache can be let go of.
constexpr size_t kCacheBytes = size_t{32} << 20;
constexpr uint64_t kMaxSkipPixels = uint64_t{1} << 26;  // a larger clip composites every glyph

// Renders the glyph onto a transparent picture in opaque red, the way a text draws it, and keeps
// what it covered. Red shows a colour glyph (its other channels or a red below its alpha), which
// is not coverage and is left to Cairo. Cairo composites a text of one glyph on another path than
// a longer text, so `inRun` draws the glyph as the first of two far-apart copies, as a glyph of a
// longer text is drawn.
std::unique_ptr<GlyphImage> Capture(cairo_scaled_font_t* font, unsigned long index, bool inRun) {
    auto glyph = std::make_unique<GlyphImage>();
    cairo_glyph_t at{index, 0, 0};
    cairo_text_extents_t extents;
    cairo_scaled_font_glyph_extents(font, &at, 1, &extents);
    if (cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS || !std::isfinite(extents.x_bearing) ||
        !std::isfinite(extents.y_bearing) || !std::isfinite(extents.width) || !std::isfinite(extents.height) ||
        extents.width > kMaxGlyphSide || extents.height > kMaxGlyphSide)
        return glyph;
    const auto fixed = [](double v) { return static_cast<int64_t>(std::nearbyint(v * 256)); };
    if (extents.width != 0 && extents.height != 0) {
        glyph->boxLeft = fixed(extents.x_bearing), glyph->boxTop = fixed(extents.y_bearing);
        glyph->boxRight = fixed(extents.x_bearing + extents.width);
        glyph->boxBottom = fixed(extents.y_bearing + extents.height);
    }
    // The rasterised image may reach a little past the outline's extents; a margin that stays
    // blank all round shows that the whole image was caught.
    for (int margin = 4; margin <= 64; margin *= 4) {
        const int left = static_cast<int>(std::floor(extents.x_bearing)) - margin;
        const int top = static_cast<int>(std::floor(extents.y_bearing)) - margin;
        const int width = static_cast<int>(std::ceil(extents.x_bearing + extents.width)) + margin - left;
        const int height = static_cast<int>(std::ceil(extents.y_bearing + extents.height)) + margin - top;
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, inRun ? 2 * width : width, height);
        cairo_t* cr = cairo_create(surface);
        cairo_set_scaled_font(cr, font);
        cairo_set_source_rgb(cr, 1, 0, 0);
        const cairo_glyph_t copies[] = {{index, static_cast<double>(-left), static_cast<double>(-top)},
                                        {index, static_cast<double>(width - left), static_cast<double>(-top)}};
        cairo_show_glyphs(cr, copies, inRun ? 2 : 1);
        const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        if (!drawn || data == nullptr) {
            cairo_surface_destroy(surface);
            return glyph;
        }
        const auto pixel = [&](int x, int y) { return reinterpret_cast<const uint32_t*>(data + y * stride)[x]; };
        int x0 = width, y0 = height, x1 = -1, y1 = -1;
        bool coverage = true;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint32_t p = pixel(x, y);
                if (p == 0) continue;
                coverage = coverage && (p & 0xFFFF) == 0 && (p >> 24) == ((p >> 16) & 0xFF);
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
        const bool caught = x1 < 0 || (x0 > 0 && y0 > 0 && x1 < width - 1 && y1 < height - 1);
        if (!caught) {
            cairo_surface_destroy(surface);
            continue;
        }
        if (coverage) {
            glyph->usable = true;
            if (x1 >= 0) {
                glyph->left = left + x0, glyph->top = top + y0;
                glyph->width = x1 - x0 + 1, glyph->height = y1 - y0 + 1;
                const int words = (glyph->width + 3) / 4;
                glyph->bits.assign(static_cast<size_t>(words) * glyph->height, 0);
                auto* bytes = reinterpret_cast<uint8_t*>(glyph->bits.data());
                const bool masks = glyph->width <= 64;
                if (masks) glyph->ink.assign(glyph->height, 0);
                for (int y = 0; y < glyph->height; ++y)
                    for (int x = 0; x < glyph->width; ++x) {
                        const uint8_t a = static_cast<uint8_t>(pixel(x0 + x, y0 + y) >> 24);
                        bytes[y * words * 4 + x] = a;
                        if (masks && a != 0) glyph->ink[y] |= uint64_t{1} << x;
                    }
                glyph->image = pixman_image_create_bits(PIXMAN_a8, glyph->width, glyph->height, glyph->bits.data(),
                                                        words * 4);
                glyph->usable = glyph->image != nullptr;
            }
        }
        cairo_surface_destroy(surface);
        return glyph;
    }
    return glyph;
}

// The glyph images of the fonts this thread has drawn with. A batch is filled and flushed by one
// target on one thread, so the images it points to stay put until it is flushed; the cache is
// only let go of while no batch of the thread holds glyphs.
class GlyphCache {
public:
    GlyphCache() = default;
    GlyphCache(const GlyphCache&) = delete;
    GlyphCache& operator=(const GlyphCache&) = delete;
    ~GlyphCache() { Clear(); }

    const GlyphImage& Find(cairo_scaled_font_t* font, unsigned long index, bool inRun) {
        if (font != m_lastFont) {
            auto [at, added] = m_fonts.try_emplace(font);
            if (added) {
                cairo_scaled_font_reference(font);
                m_bytes += sizeof(*at);
            }
            m_last = &at->second;
            m_lastFont = font;
        }
        std::unique_ptr<GlyphImage>& slot = m_last->Slot(index * 2 + (inRun ? 1 : 0), m_bytes);
        if (!slot) {
            slot = Capture(font, index, inRun);
            m_bytes += slot->Bytes();
        }
        return *slot;
    }

    void Pending(int change) { m_pending += change; }
    bool OverBudget() const { return m_bytes > kCacheBytes; }
    void TrimWhenIdle() {
        if (m_pending == 0 && OverBudget()) Clear();
    }

private:
    void Clear() {
        for (auto& [font, glyphs] : m_fonts) cairo_scaled_font_destroy(font);
        m_fonts.clear();
        m_lastFont = nullptr;
        m_last = nullptr;
        m_bytes = 0;
    }

    // A face's glyph indices are mostly small: those are looked up directly.
    struct Glyphs {
        std::vector<std::unique_ptr<GlyphImage>> small;
        std::unordered_map<unsigned long, std::unique_ptr<GlyphImage>> large;
        std::unique_ptr<GlyphImage>& Slot(unsigned long index, size_t& bytes) {
            if (index >= 8192) {
                auto [at, added] = large.try_emplace(index);
                if (added) bytes += sizeof(*at) + 2 * sizeof(void*);
                return at->second;
            }
            if (index >= small.size()) {
                bytes -= small.capacity() * sizeof(small[0]);
                small.resize(index + 1);
                bytes += small.capacity() * sizeof(small[0]);
            }
            return small[index];
        }
    };
    std::unordered_map<cairo_scaled_font_t*, Glyphs> m_fonts;
    cairo_scaled_font_t* m_lastFont = nullptr;
    Glyphs* m_last = nullptr;
    size_t m_bytes = 0;  // of the images and the tables that find them
    int m_pending = 0;  // batches of this thread holding glyphs
};

GlyphCache& ThreadGlyphs() {
    thread_local GlyphCache cache;
    return cache;
}

// Which pixels of the clip hold the colour being composited, found 64 pixels of a row at a time
// as glyphs ask. Compositing an opaque colour at any coverage over a pixel of that colour leaves
// the pixel as it is: each byte becomes round(s·m/255) + round(s·(255−m)/255), which is s (the
// two never both end in one half). So a glyph whose inked pixels all hold the colour is skipped;
// on a crowded plot nearly all are, once the first layers of text have filled it.
class HeldColour {
public:
    HeldColour(const uint32_t* pixels, ptrdiff_t stride, const Rect& clip)
        : m_pixels(pixels), m_stride(stride), m_clip(clip),
          m_words(static_cast<size_t>(clip.right - clip.left) / 64 + 2),
          m_bits(m_words * static_cast<size_t>(clip.bottom - clip.top), 0),
          m_known(m_bits.size(), 0) {}

    void SetColour(uint32_t pixel) {
        if (pixel == m_pixel) return;
        m_pixel = pixel;
        std::fill(m_known.begin(), m_known.end(), 0);
    }

    // True when every inked pixel of the glyph inside the clip already holds the colour.
    bool Holds(const GlyphImage& glyph, int x, int y) {
        if (!glyph.Masks()) return false;
        size_t bit;
        const uint64_t visible = Visible(x, bit);
        if (visible == 0) return true;
        const int from = std::max(0, m_clip.top - y), to = std::min(glyph.height, m_clip.bottom - y);
        for (int row = from; row < to; ++row) {
            const uint64_t ink = Shift(glyph.ink[static_cast<size_t>(row)], x) & visible;
            if (ink == 0) continue;
            const size_t line = static_cast<size_t>(y + row - m_clip.top);
            const size_t word = bit / 64;
            const unsigned s = bit % 64;
            const uint64_t held = s == 0 ? Word(line, word) : (Word(line, word) >> s) | (Word(line, word + 1) << (64 - s));
            if ((ink & ~held) != 0) return false;
        }
        return true;
    }

    // True when every pixel of the box inside the clip holds the colour.
    bool HoldsAll(const Rect& box) {
        const int left = std::max(box.left, m_clip.left), right = std::min(box.right, m_clip.right);
        const int top = std::max(box.top, m_clip.top), bottom = std::min(box.bottom, m_clip.bottom);
        if (right <= left || bottom <= top) return true;
        const size_t first = static_cast<size_t>(left - m_clip.left) / 64;
        const size_t last = static_cast<size_t>(right - 1 - m_clip.left) / 64;
        for (int line = top; line < bottom; ++line) {
            const size_t at = static_cast<size_t>(line - m_clip.top);
            for (size_t word = first; word <= last; ++word) {
                const int start = m_clip.left + static_cast<int>(word * 64);
                const int from = std::max(left, start) - start, to = std::min(right, start + 64) - start;
                const uint64_t wanted = (to - from >= 64 ? ~uint64_t{0} : ((uint64_t{1} << (to - from)) - 1)) << from;
                if ((Word(at, word) & wanted) != wanted) return false;
            }
        }
        return true;
    }

    // A glyph at most 64 pixels wide was composited there: its pixels are looked at again where
    // their row's word is known, the rest of the row keeps what was found.
    void Update(int x, int y, int width, int height) {
        if (width > 64) return Forget(x, y, width, height);
        const int left = std::max(x, m_clip.left), right = std::min(x + width, m_clip.right);
        const int top = std::max(y, m_clip.top), bottom = std::min(y + height, m_clip.bottom);
        if (right <= left) return;
        for (int line = top; line < bottom; ++line) {
            const size_t base = static_cast<size_t>(line - m_clip.top) * m_words;
            const uint32_t* row = m_pixels + static_cast<ptrdiff_t>(line) * m_stride;
            for (int from = left; from < right;) {
                const size_t word = static_cast<size_t>(from - m_clip.left) / 64;
                const int wordStart = m_clip.left + static_cast<int>(word * 64);
                const int to = std::min(right, wordStart + 64);
                if (m_known[base + word]) {
                    uint64_t bits = m_bits[base + word];
                    for (int c = from; c < to; ++c) {
                        const uint64_t one = uint64_t{1} << (c - wordStart);
                        bits = row[c] == m_pixel ? bits | one : bits & ~one;
                    }
                    m_bits[base + word] = bits;
                }
                from = to;
            }
        }
    }

    // The pixels of the box changed: what they hold is found again when asked.
    void Forget(int x, int y, int width, int height) {
        const int left = std::max(x, m_clip.left), right = std::min(x + width, m_clip.right);
        const int top = std::max(y, m_clip.top), bottom = std::min(y + height, m_clip.bottom);
        if (right <= left) return;
        const size_t first = static_cast<size_t>(left - m_clip.left) / 64;
        const size_t last = static_cast<size_t>(right - 1 - m_clip.left) / 64;
        for (int line = top; line < bottom; ++line) {
            uint8_t* known = &m_known[static_cast<size_t>(line - m_clip.top) * m_words];
            std::fill(known + first, known + last + 1, 0);
        }
    }

private:
    uint64_t Word(size_t line, size_t word) {
        const size_t at = line * m_words + word;
        if (m_known[at]) return m_bits[at];
        uint64_t bits = 0;
        const int start = m_clip.left + static_cast<int>(word * 64);
        const int end = std::min(start + 64, m_clip.right);
        const uint32_t* row = m_pixels + static_cast<ptrdiff_t>(m_clip.top + static_cast<int>(line)) * m_stride;
        int x = start;
        const __m128i wanted = _mm_set1_epi32(static_cast<int>(m_pixel));
        for (; x + 4 <= end; x += 4) {
            const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            const int same = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(four, wanted)));
            bits |= static_cast<uint64_t>(same) << (x - start);
        }
        for (; x < end; ++x)
            if (row[x] == m_pixel) bits |= uint64_t{1} << (x - start);
        m_known[at] = 1;
        return m_bits[at] = bits;
    }
    // The glyph row's columns from x that lie in the clip, as bits from the clip column `bit`.
    uint64_t Visible(int x, size_t& bit) const {
        const int64_t start = std::max<int64_t>(x, m_clip.left);
        const int64_t end = std::min<int64_t>(int64_t{x} + 64, m_clip.right);
        bit = static_cast<size_t>(std::max<int64_t>(0, start - m_clip.left));
        if (end <= start) return 0;
        const int64_t n = end - start;
        return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
    }
    // A glyph row's bits moved to start at the first of its columns in the clip.
    uint64_t Shift(uint64_t row, int x) const {
        const int64_t cut = int64_t{m_clip.left} - x;
        if (cut <= 0) return row;
        return cut >= 64 ? 0 : row >> cut;
    }

    const uint32_t* m_pixels;
    ptrdiff_t m_stride;  // in pixels
    Rect m_clip;
    size_t m_words;  // per row, one to spare for reads across a word's end
    std::vector<uint64_t> m_bits;
    std::vector<uint8_t> m_known;
    uint32_t m_pixel = 0;
};

}  // namespace

GlyphBatch::~GlyphBatch() {
    if (!m_texts.empty()) ThreadGlyphs().Pending(-1);
    for (cairo_scaled_font_t* font : m_fonts) cairo_scaled_font_destroy(font);
}

bool GlyphBatch::Takes(cairo_surface_t* surface) {
    if (surface == nullptr || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return false;
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    return format == CAIRO_FORMAT_RGB24 || format == CAIRO_FORMAT_ARGB32;
}

bool GlyphBatch::Full() const { return m_glyphs.size() >= kQueueLimit || ThreadGlyphs().OverBudget(); }

bool GlyphBatch::Add(cairo_scaled_font_t* font, std::span<const Glyph> glyphs, uint32_t rgb) {
    if (font == nullptr || cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS) return false;
    GlyphCache& cache = ThreadGlyphs();
    if (m_texts.empty()) cache.TrimWhenIdle();
    const size_t start = m_glyphs.size();
    // Cairo adds a text's glyphs up in a mask when the outline box of a glyph meets the box of
    // those before it, and composites them one by one otherwise, even where their rasterised
    // edges share a pixel: the same test decides here.
    bool overlap = false;
    int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
    Rect seen{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const Glyph& g : glyphs) {
        const GlyphImage& image = cache.Find(font, g.index, glyphs.size() > 1);
        if (!image.usable) {
            m_glyphs.resize(start);
            return false;
        }
        const int64_t x1 = int64_t{g.x} * 256 + image.boxLeft, x2 = int64_t{g.x} * 256 + image.boxRight;
        const int64_t y1 = int64_t{g.y} * 256 + image.boxTop, y2 = int64_t{g.y} * 256 + image.boxBottom;
        if (!overlap && x1 != x2 && y1 != y2) overlap = x2 > left && x1 < right && y2 > top && y1 < bottom;
        left = std::min(left, x1), right = std::max(right, x2), top = std::min(top, y1), bottom = std::max(bottom, y2);
        if (image.width == 0) continue;
        const Rect box{g.x + image.left, g.y + image.top, g.x + image.left + image.width,
                       g.y + image.top + image.height};
        seen = Rect{std::min(seen.left, box.left), std::min(seen.top, box.top), std::max(seen.right, box.right),
                    std::max(seen.bottom, box.bottom)};
        m_glyphs.push_back(Placed{&image, box.left, box.top});
    }
    if (m_glyphs.size() == start) return true;  // nothing that inks
    if (m_fonts.empty() || m_fonts.back() != font) {
        if (std::find(m_fonts.begin(), m_fonts.end(), font) == m_fonts.end())
            m_fonts.push_back(cairo_scaled_font_reference(font));
    }
    if (m_texts.empty()) cache.Pending(+1);
    m_texts.push_back(Text{static_cast<uint32_t>(start), static_cast<uint32_t>(m_glyphs.size() - start), rgb & 0xFFFFFF,
                           overlap, seen});
    return true;
}

void GlyphBatch::Flush(cairo_surface_t* surface, const Rect& requestedClip) {
    if (m_texts.empty()) return;
    struct Done {
        GlyphBatch& batch;
        ~Done() {
            batch.m_glyphs.clear();
            batch.m_texts.clear();
            for (cairo_scaled_font_t* font : batch.m_fonts) cairo_scaled_font_destroy(font);
            batch.m_fonts.clear();
            ThreadGlyphs().Pending(-1);
        }
    } done{*this};
    if (!Takes(surface)) return;
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    const Rect clip{std::max(requestedClip.left, 0), std::max(requestedClip.top, 0),
                    std::min(requestedClip.right, width), std::min(requestedClip.bottom, height)};
    if (data == nullptr || clip.right <= clip.left || clip.bottom <= clip.top) return;

    const pixman_format_code_t format =
        cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24 ? PIXMAN_x8r8g8b8 : PIXMAN_a8r8g8b8;
    const int stride = cairo_image_surface_get_stride(surface);
    pixman_image_t* target = pixman_image_create_bits(format, width, height, reinterpret_cast<uint32_t*>(data), stride);
    if (target == nullptr) return;
    pixman_region32_t region;
    pixman_region32_init_rect(&region, clip.left, clip.top, static_cast<unsigned>(clip.right - clip.left),
                              static_cast<unsigned>(clip.bottom - clip.top));
    pixman_image_set_clip_region32(target, &region);
    pixman_region32_fini(&region);

    const uint64_t clipPixels = uint64_t(clip.right - clip.left) * uint64_t(clip.bottom - clip.top);
    std::optional<HeldColour> held;
    if (clipPixels <= kMaxSkipPixels) held.emplace(reinterpret_cast<const uint32_t*>(data), stride / 4, clip);
    pixman_image_t* source = nullptr;
    uint32_t sourceRgb = 0;
    for (const Text& text : m_texts) {
        const auto glyphs = std::span(m_glyphs).subspan(text.first, text.count);
        if (held) {
            held->SetColour(0xFF000000u | text.rgb);
            if (held->HoldsAll(text.box)) continue;
            if (text.throughMask &&
                std::all_of(glyphs.begin(), glyphs.end(), [&](const Placed& p) { return held->Holds(*p.image, p.x, p.y); }))
                continue;
        }
        if (source == nullptr || text.rgb != sourceRgb) {
            if (source) pixman_image_unref(source);
            // The colour as Cairo hands an opaque colour of whole bytes to pixman.
            const auto channel = [](uint32_t v) { return static_cast<uint16_t>(v * 257); };
            const pixman_color_t color{channel((text.rgb >> 16) & 0xFF), channel((text.rgb >> 8) & 0xFF),
                                       channel(text.rgb & 0xFF), 0xFFFF};
            source = pixman_image_create_solid_fill(&color);
            sourceRgb = text.rgb;
            if (source == nullptr) break;
        }
        if (!text.throughMask) {
            for (const Placed& p : glyphs) {
                if (held && held->Holds(*p.image, p.x, p.y)) continue;
                pixman_image_composite32(PIXMAN_OP_OVER, source, p.image->image, target, 0, 0, 0, 0, p.x, p.y,
                                         p.image->width, p.image->height);
                if (held) held->Update(p.x, p.y, p.image->width, p.image->height);
            }
            continue;
        }
        // The glyphs added up in a mask of the text's box in the clip, then composited once.
        Rect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (const Placed& p : glyphs) {
            box.left = std::min(box.left, p.x), box.top = std::min(box.top, p.y);
            box.right = std::max(box.right, p.x + p.image->width), box.bottom = std::max(box.bottom, p.y + p.image->height);
        }
        box = Rect{std::max(box.left, clip.left), std::max(box.top, clip.top), std::min(box.right, clip.right),
                   std::min(box.bottom, clip.bottom)};
        if (box.right <= box.left || box.bottom <= box.top) continue;
        pixman_image_t* mask =
            pixman_image_create_bits(PIXMAN_a8, box.right - box.left, box.bottom - box.top, nullptr, 0);
        if (mask == nullptr) continue;
        for (const Placed& p : glyphs)
            pixman_image_composite32(PIXMAN_OP_ADD, p.image->image, nullptr, mask, 0, 0, 0, 0, p.x - box.left,
                                     p.y - box.top, p.image->width, p.image->height);
        pixman_image_composite32(PIXMAN_OP_OVER, source, mask, target, 0, 0, 0, 0, box.left, box.top,
                                 box.right - box.left, box.bottom - box.top);
        pixman_image_unref(mask);
        if (held) held->Forget(box.left, box.top, box.right - box.left, box.bottom - box.top);
    }
    if (source) pixman_image_unref(source);
    pixman_image_unref(target);
    cairo_surface_mark_dirty(surface);
}

}  // namespace platform
