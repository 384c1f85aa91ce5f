// Glyphs composited straight into a raster picture, pixel for pixel as Cairo's image compositor
// composites them, but collected until the picture is next needed.
//
// Cairo composites each glyph of a text over the pixels in turn (or, when the glyph boxes of one
// text overlap, through a mask that adds them up first). A glyph pixel of full coverage in an
// opaque colour sets the pixel outright, whatever was there, so a glyph whose every pixel later
// glyphs set outright can change nothing and is left out. Collected, a chart of hundreds of
// thousands of overlapping labels costs about the pixels of its last layers of text.
//
// Taken: glyphs at whole device pixels with an identity transform, a solid opaque colour and one
// rectangular clip for the whole batch, from fonts whose glyphs are coverage only (no colour
// glyphs). Anything else is drawn by the caller through Cairo after a flush.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/draw_types.h"

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_scaled_font cairo_scaled_font_t;

namespace platform {

struct GlyphImage;

class GlyphBatch {
public:
    struct Glyph {
        unsigned long index;
        int x, y;  // the glyph origin's device pixel
    };

    GlyphBatch() = default;
    GlyphBatch(const GlyphBatch&) = delete;
    GlyphBatch& operator=(const GlyphBatch&) = delete;
    ~GlyphBatch();

    // Whether `surface` is a picture the batch can composite into.
    static bool Takes(cairo_surface_t* surface);

    // Queues one text in the opaque colour `rgb` (0xRRGGBB). False, and nothing queued, when a
    // glyph's image cannot be had as coverage; the caller then flushes and draws the text itself.
    [[nodiscard]] bool Add(cairo_scaled_font_t* font, std::span<const Glyph> glyphs, uint32_t rgb);
    bool Empty() const { return m_texts.empty(); }
    // Whether enough is queued, or the thread's glyph images have grown enough, that the caller
    // should flush before adding more.
    bool Full() const;

    // Composites everything queued, in order, into `surface` within `clip` and empties the batch.
    void Flush(cairo_surface_t* surface, const Rect& clip);

private:
    struct Placed {
        const GlyphImage* image;
        int x, y;  // the image's top-left device pixel
    };
    struct Text {
        uint32_t first, count;
        uint32_t rgb;
        bool throughMask;  // glyph boxes overlap: Cairo adds them up before compositing
        Rect box;          // what the glyphs cover
    };
    std::vector<Placed> m_glyphs;
    std::vector<Text> m_texts;
    std::vector<cairo_scaled_font_t*> m_fonts;  // referenced while their glyphs are queued
};

}  // namespace platform
