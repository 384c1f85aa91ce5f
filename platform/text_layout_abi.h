// The calls of tulvar_text_layout.so, the module that holds everything of Pango: the font engine
// loads it on the first text that what earlier processes learnt does not cover, so that a process
// drawing only such texts never maps Pango, HarfBuzz, GLib and their twenty libraries.
//
// Contexts, fonts and layouts are Pango's objects, opaque here; each is released with `release`.
// A context belongs to one thread, as Pango's font maps do.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _cairo cairo_t;
typedef struct _cairo_scaled_font cairo_scaled_font_t;
typedef struct _FcPattern FcPattern;

// Pango units (1/1024 pixel).
typedef struct TulvarLayoutGlyph {
    uint32_t index;
    int32_t width, xOffset, yOffset;
} TulvarLayoutGlyph;

typedef struct TulvarTextLayoutApi {
    size_t size;  // sizeof(TulvarTextLayoutApi) of the module's build
    void (*release)(void* object);
    // The calling thread's font map with fontconfig's configuration loaded; grey antialiasing,
    // no hinting, unrounded glyph positions.
    void* (*new_context)(void);
    // The font Pango loads for a family, weight, slant and size in pixels per em; null when none.
    void* (*load_font)(void* context, const char* family, int weight, int italic, double ppem);
    // A font's Cairo font and its fontconfig pattern, both owned by the font.
    cairo_scaled_font_t* (*scaled_font)(void* font);
    const FcPattern* (*font_pattern)(void* font);
    // A line of text laid out with kerning and ligatures off and whole-pixel advances; its width
    // in Pango units in *width.
    void* (*new_layout)(void* context, const char* family, int weight, int italic, double ppem, const char* utf8,
                        int length, int64_t* width);
    // Whether a layout is a single glyph of `font` itself, left to right, and if so which.
    int (*single_glyph)(void* layout, void* font, TulvarLayoutGlyph* glyph);
    // A layout's glyphs in order (at most `capacity` written; the count returned), and its drawing
    // with its baseline's left end at the current origin.
    size_t (*layout_glyphs)(void* layout, TulvarLayoutGlyph* glyphs, size_t capacity);
    void (*draw_layout)(void* layout, cairo_t* cr);
    // The files of the libraries the module's answers come from, one a line.
    const char* (*library_files)(void);
} TulvarTextLayoutApi;

#define TULVAR_TEXT_LAYOUT_API_SYMBOL "tulvar_text_layout_api"

#ifdef __cplusplus
}
#endif
