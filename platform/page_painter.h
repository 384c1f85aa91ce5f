// Takes the painting of a vector target in place of Cairo's surface, for a page that a writer of
// our own puts together: the target still builds every path and state on its Cairo context, so
// the geometry rules stay one code, and hands each paint call over with the context as it is.
#pragma once

#include <string_view>

typedef struct _cairo cairo_t;

namespace platform {

class ShapedText;

class PagePainter {
public:
    virtual ~PagePainter() = default;
    // As cairo_fill and cairo_stroke: paints the current path with the context's state and
    // clears the path.
    virtual void Fill(cairo_t* cr) = 0;
    virtual void Stroke(cairo_t* cr) = 0;
    // Narrows the clip to the current path, which stays for Cairo's own clip; ResetClip widens
    // it to the whole page again.
    virtual void Clip(cairo_t* cr) = 0;
    virtual void ResetClip() = 0;
    // Shows the run with its baseline's left end at the context's user-space origin, in the
    // context's source colour.
    virtual void ShowText(cairo_t* cr, const ShapedText& shaped, std::u16string_view text) = 0;
};

}  // namespace platform
