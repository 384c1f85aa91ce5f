// tulvar_text_layout.so: Pango behind the calls of text_layout_abi.h.
#include <dlfcn.h>

#include <algorithm>
#include <string>

#include <cairo.h>
#include <hb.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>
#include <pango/pangofc-fontmap.h>

#include "platform/text_layout_abi.h"

namespace {

// The caller frees the description. The size is absolute, so the font map's resolution does not
// scale it: 12.5 pixels become 12800 units. A weight outside 100 to 1000 is pulled to the nearer
// end, so 0 asks for 100.
PangoFontDescription* NewDescription(const char* family, int weight, int italic, double ppem) {
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, family);
    pango_font_description_set_weight(description, static_cast<PangoWeight>(std::clamp(weight, 100, 1000)));
    pango_font_description_set_style(description, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_font_description_set_absolute_size(description, ppem * PANGO_SCALE);
    return description;
}

// Contexts, fonts and layouts are all GObjects, so one call can drop the caller's reference to any
// of them.
void Release(void* object) {
    if (object) g_object_unref(object);
}

void* NewContext() {
    // The thread's own font map: Pango font maps must not be shared between threads.
    PangoFontMap* map = pango_cairo_font_map_get_default();
    // A new font map starts loading fontconfig's configuration on a thread of Pango's own, and a
    // fontconfig call made meanwhile would load a second copy of it (parsing every configuration
    // file again). Asking Pango for the configuration waits for its loading to end.
    if (PANGO_IS_FC_FONT_MAP(map)) (void)pango_fc_font_map_get_config(PANGO_FC_FONT_MAP(map));
    PangoContext* context = pango_font_map_create_context(map);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    // Hinted metrics would round advances before NewLayout does its own rounding.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
    return context;
}

void* LoadFont(void* context, const char* family, int weight, int italic, double ppem) {
    PangoFontDescription* description = NewDescription(family, weight, italic, ppem);
    PangoFont* font = pango_context_load_font(static_cast<PangoContext*>(context), description);
    pango_font_description_free(description);
    return font;
}

cairo_scaled_font_t* ScaledFont(void* font) {
    return font ? pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font)) : nullptr;
}

const FcPattern* FontPattern(void* font) {
    return font && PANGO_IS_FC_FONT(font) ? pango_fc_font_get_pattern(PANGO_FC_FONT(font)) : nullptr;
}

// The line belongs to the layout and lasts while the layout is unchanged, so later calls read the
// same glyphs whose widths NewLayout rounded. Empty text still has a line, but one without runs.
PangoLayoutLine* FirstLine(void* layout) {
    return layout ? pango_layout_get_line_readonly(static_cast<PangoLayout*>(layout), 0) : nullptr;
}

void* NewLayout(void* context, const char* family, int weight, int italic, double ppem, const char* utf8, int length,
                int64_t* width) {
    PangoLayout* layout = pango_layout_new(static_cast<PangoContext*>(context));
    PangoFontDescription* description = NewDescription(family, weight, italic, ppem);
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    PangoAttrList* attributes = pango_attr_list_new();
    // Device-context text output applies neither kerning nor ligatures.
    pango_attr_list_insert(attributes, pango_attr_font_features_new("kern 0, liga 0, clig 0, dlig 0, calt 0"));
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
    pango_layout_set_text(layout, utf8, length);

    // Whole-pixel advances, as the platform's text output has them.
    int64_t total = 0;
    if (PangoLayoutLine* line = FirstLine(layout)) {
        for (GSList* node = line->runs; node != nullptr; node = node->next) {
            auto* run = static_cast<PangoGlyphItem*>(node->data);
            for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
                PangoGlyphGeometry& g = run->glyphs->glyphs[i].geometry;
                // Rounds to the nearest multiple of 1024: 7700 units (7.52 pixels) become 8192,
                // which is 8 pixels. Each glyph is rounded before summing, so two of these measure
                // 16 pixels, not 15. The layout's own glyphs are changed, so LayoutGlyphs and
                // DrawLayout use the same widths.
                g.width = PANGO_UNITS_ROUND(g.width);
                g.x_offset = PANGO_UNITS_ROUND(g.x_offset);
                total += g.width;
            }
        }
    }
    *width = total;
    return layout;
}

int SingleGlyph(void* layout, void* font, TulvarLayoutGlyph* glyph) {
    PangoLayoutLine* line = FirstLine(layout);
    if (!line || !line->runs || line->runs->next) return 0;
    auto* run = static_cast<PangoGlyphItem*>(line->runs->data);
    // Fails for text that fell back to another font, has a right-to-left level such as 1, or needs
    // more or fewer glyphs than one. `*glyph` is written only on success.
    if (run->item->analysis.font != font || run->item->analysis.level != 0 || run->glyphs->num_glyphs != 1) return 0;
    const PangoGlyphInfo& g = run->glyphs->glyphs[0];
    // Neither value is an index into the font: the empty glyph shows nothing, and the flag marks a
    // character the font has no glyph for.
    if (g.glyph == PANGO_GLYPH_EMPTY || (g.glyph & PANGO_GLYPH_UNKNOWN_FLAG) != 0) return 0;
    *glyph = {g.glyph, g.geometry.width, g.geometry.x_offset, g.geometry.y_offset};
    return 1;
}

size_t LayoutGlyphs(void* layout, TulvarLayoutGlyph* glyphs, size_t capacity) {
    size_t count = 0;
    PangoLayoutLine* line = FirstLine(layout);
    for (GSList* node = line ? line->runs : nullptr; node != nullptr; node = node->next) {
        const auto* run = static_cast<PangoGlyphItem*>(node->data);
        for (int i = 0; i < run->glyphs->num_glyphs; ++i, ++count) {
            const PangoGlyphInfo& g = run->glyphs->glyphs[i];
            // Counting goes on past `capacity`, so the result tells the caller how much room is
            // needed: five glyphs with a capacity of 2 write two and return 5. With a capacity of
            // 0 the array is not touched.
            if (count < capacity) glyphs[count] = {g.glyph, g.geometry.width, g.geometry.x_offset, g.geometry.y_offset};
        }
    }
    return count;
}

void DrawLayout(void* layout, cairo_t* cr) {
    PangoLayoutLine* line = FirstLine(layout);
    if (line == nullptr) return;
    int x = 0;  // Pango units
    for (GSList* node = line->runs; node != nullptr; node = node->next) {
        auto* run = static_cast<PangoGlyphItem*>(node->data);
        // Each run starts where the rounded widths of the runs before it end: after 8192 units,
        // the next one starts at x = 8.
        cairo_move_to(cr, static_cast<double>(x) / PANGO_SCALE, 0);
        pango_cairo_show_glyph_string(cr, run->item->analysis.font, run->glyphs);
        for (int i = 0; i < run->glyphs->num_glyphs; ++i) x += run->glyphs->glyphs[i].geometry.width;
    }
}

const char* LibraryFiles() {
    // Built on the first call and kept, so the returned pointer stays valid while the module is
    // loaded.
    static const std::string files = [] {
        std::string out;
        // A function from each library leads dladdr to the file it was loaded from; LibraryFiles
        // stands for this module itself.
        const void* symbols[] = {reinterpret_cast<const void*>(&hb_shape), reinterpret_cast<const void*>(&pango_version),
                                 reinterpret_cast<const void*>(&pango_fc_font_map_get_config),
                                 reinterpret_cast<const void*>(&pango_cairo_font_map_get_default),
                                 reinterpret_cast<const void*>(&g_object_unref),
                                 reinterpret_cast<const void*>(&LibraryFiles)};
        for (const void* symbol : symbols) {
            Dl_info info{};
            if (dladdr(symbol, &info) != 0 && info.dli_fname != nullptr) out.append(info.dli_fname).append("\n");
        }
        return out;
    }();
    return files.c_str();
}

}  // namespace

// Entries match the struct by position, so they must keep its field order. The extern "C" leaves
// the name unmangled for dlsym and gives the const object external linkage; default visibility
// exports it even where the build hides symbols.
extern "C" __attribute__((visibility("default"))) const TulvarTextLayoutApi tulvar_text_layout_api = {
    sizeof(TulvarTextLayoutApi), Release,      NewContext,   LoadFont,   ScaledFont,   FontPattern,
    NewLayout,                   SingleGlyph, LayoutGlyphs, DrawLayout, LibraryFiles,
};
