// What the process-wide font caches hold, for tests and for a host that wants the memory back.
#pragma once

#include <cstddef>

namespace pdflib {

// A chart's few faces (a family's styles and a fallback face or two) stay read; the fonts of the
// charts a host renders over and over stay finished.
constexpr size_t kFaceCacheBudgetBytes = size_t{4} << 20;
constexpr size_t kFontCacheBudgetBytes = size_t{1} << 20;

struct FontCacheUse {
    size_t faces = 0, faceBytes = 0;  // faces read out of FreeType
    size_t fonts = 0, fontBytes = 0;  // finished font objects, per face and glyph set
};

FontCacheUse CachedFontsUse();
// Later documents read their faces and build their fonts again.
void ForgetCachedFonts();

}  // namespace pdflib
