/*
 * Loads an enhanced metafile and fixes its size in whole pixels. ImportEmf reads the file, parses
 * it and asks PictureSize for the size; a failure at any step gives null, so an image that exists
 * has both sides in range.
 */
#include "pdflib/emf_image.h"

#include <cmath>
#include <variant>

namespace pdflib {

namespace mr = platform::metafile_reader;

namespace {

// The range is checked before the cast, since converting an out-of-range double to int is
// undefined. 0.4 rounds to 0 and is refused; 0.5 becomes 1.
std::optional<int> Side(double pixels) {
    if (!std::isfinite(pixels)) return std::nullopt;
    const double rounded = std::round(pixels);
    if (rounded < 1 || rounded > kMaxImageSide) return std::nullopt;
    return static_cast<int>(rounded);
}

}  // namespace

std::optional<std::pair<int, int>> PictureSize(const mr::EmrHeader& h) {
    constexpr double kPixelsPerMm = 96 / 25.4;
    const double perMmX = h.Device.cx > 0 && h.Millimeters.cx > 0 ? double(h.Device.cx) / h.Millimeters.cx : kPixelsPerMm;
    const double perMmY = h.Device.cy > 0 && h.Millimeters.cy > 0 ? double(h.Device.cy) / h.Millimeters.cy : kPixelsPerMm;
    // The frame is in hundredths of a millimetre: 2540 units are 25.4 mm, or 96 pixels at the
    // default density.
    auto width = Side((double(h.Frame.right) - h.Frame.left) * perMmX / 100);
    auto height = Side((double(h.Frame.bottom) - h.Frame.top) * perMmY / 100);
    // One bad side replaces both, so width and height come from the same rectangle. Inclusive
    // bounds 0 to 99 make 100 pixels, hence the + 1.
    if (!width || !height) {
        width = Side(double(h.Bounds.right) - h.Bounds.left + 1);
        height = Side(double(h.Bounds.bottom) - h.Bounds.top + 1);
    }
    if (!width || !height) return std::nullopt;
    return std::pair{*width, *height};
}

std::shared_ptr<const EmfImage> ImportEmf(const std::string& utf8Path) {
    if (utf8Path.empty()) return nullptr;
    auto bytes = mr::ReadFile(std::filesystem::path(utf8Path));
    auto* file = std::get_if<std::vector<uint8_t>>(&bytes);
    if (!file) return nullptr;
    auto parsed = mr::ParseMetafile(std::move(*file));
    auto* metafile = std::get_if<mr::ParsedMetafile>(&parsed);
    if (!metafile) return nullptr;
    const auto size = PictureSize(metafile->header);
    if (!size) return nullptr;
    auto image = std::make_shared<EmfImage>();
    image->metafile = std::move(*metafile);
    image->width = size->first;
    image->height = size->second;
    return image;
}

}  // namespace pdflib
