/*
 * Gathers pictures, a page size, placements and information texts, and turns them into PDF bytes
 * when Save is called. Render tries the document's own writer first and falls back to Cairo's PDF
 * surface when that gives nothing. Both paths replay each placement's metafile through a
 * CairoTarget, in the order of the DrawImage calls and with the same ToPage matrix. Save then
 * empties the document, whatever the outcome.
 */
#include "pdflib/pdf_document.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <climits>
#include <cmath>
#include <ctime>
#include <span>

#include "pdflib/pdf_file.h"
#include "pdflib/pdf_fonts.h"
#include "pdflib/pdf_numbers.h"
#include "pdflib/pdf_page.h"
#include "pdflib/source_date.h"
#include "platform/cairo_target.h"
#include "platform/files/whole_file.h"
#include "platform/metafile_reader/metafile_player.h"

namespace pdflib {

namespace {

struct SurfaceDestroy {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};

// Cairo calls this from C: nothing may escape it.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
    try {
        auto* out = static_cast<std::vector<unsigned char>*>(closure);
        out->insert(out->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
    } catch (...) {
        // The error stays on the surface as its status, which RenderWithCairo checks after
        // finishing it.
        return CAIRO_STATUS_WRITE_ERROR;
    }
}

}  // namespace

// A null image, as from a failed import, answers 0 and uses up no id. Ids count up from 1 and are
// not reused until Save resets the document.
int PdfDocument::AddImage(std::shared_ptr<const EmfImage> image) {
    if (!image || m_lastImageId == INT_MAX) return 0;
    m_images[++m_lastImageId] = std::move(image);
    return m_lastImageId;
}

void PdfDocument::SelectImage(int id) {
    const auto found = m_images.find(id);
    m_selected = found == m_images.end() ? nullptr : found->second;
}

// Both sides must be valid, or the page stays as it was; a refused call does not clear an earlier
// size.
void PdfDocument::SetPage(double width, double height) {
    const auto valid = [](double v) { return std::isfinite(v) && v > 0 && v <= kMaxPageSide; };
    if (valid(width) && valid(height)) m_page = std::pair{width, height};
}

void PdfDocument::DrawImage(double left, double top, double width, double height) {
    if (!m_selected) return;
    // Negative positions and sizes pass, as only the magnitude is limited. A zero size is refused
    // below because it would give a matrix that cannot be inverted.
    for (double v : {left, top, width, height})
        if (!std::isfinite(v) || std::fabs(v) > kMaxPageSide * 4) return;
    if (width == 0 || height == 0) return;
    // The placement shares ownership of the image, so selecting another one later does not change
    // what was placed.
    m_placements.push_back(Placement{m_selected, left, top, width, height});
}

void PdfDocument::SetInformation(int key, std::string text) {
    if (key == 5) m_creator = std::move(text);
    if (key == 6) m_author = std::move(text);
}

std::optional<std::vector<unsigned char>> PdfDocument::Render() const {
    // Both renderers dereference m_page unchecked and rely on this test.
    if (!m_page) return std::nullopt;
    if (m_ownWriter) {
        // An empty result here is not yet a failure: the whole page is drawn again through Cairo,
        // from the same placements.
        if (auto own = RenderOwn()) return own;
    }
    return RenderWithCairo();
}

namespace {

// A placement's pixels to the y-up page space, then to the surface's y-down points.
platform::Matrix ToPage(double left, double top, double width, double height, const EmfImage& image,
                        double pageHeight) {
    // The y axis flips only in dy, since the picture's own rows already run downwards. On a page
    // 100 high, a 200 × 100 picture drawn at (0, 80) in its own size gets scales of 0.75, dx 0 and
    // dy (100 - 80) * 0.75 = 15.
    platform::Matrix toPage;
    toPage.m11 = width / image.width * kPointsPerPixel;
    toPage.m22 = height / image.height * kPointsPerPixel;
    toPage.dx = left * kPointsPerPixel;
    toPage.dy = (pageHeight - top) * kPointsPerPixel;
    return toPage;
}

}  // namespace

std::optional<std::vector<unsigned char>> PdfDocument::RenderOwn() const {
    const auto [pageWidth, pageHeight] = *m_page;
    const double width = pageWidth * kPointsPerPixel, height = pageHeight * kPointsPerPixel;
    // The targets build their paths and states on a context of a surface that nothing is drawn
    // on: the page takes the paint calls.
    const cairo_rectangle_t extents{0, 0, width, height};
    std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(
        cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    // One font collection and one page serve all placements, so the fonts are written only after
    // the last picture has played.
    PdfFonts fonts;
    PdfPage page(height, fonts);
    for (const Placement& p : m_placements) {
        auto target = platform::CairoTarget::CreateVector(surface.get(), p.image->width, p.image->height,
                                                          ToPage(p.left, p.top, p.width, p.height, *p.image, pageHeight));
        if (!target) return std::nullopt;
        target->PaintThrough(&page);
        platform::metafile_reader::PlayMetafileOnto(p.image->metafile, *target);
        // Giving up here leaves the whole page to Cairo, rather than a page with parts left out.
        if (!page.Usable()) return std::nullopt;
    }
    if (!page.Usable()) return std::nullopt;

    PdfFile file;
    // Numbers are taken before anything is written because the objects refer to each other: the
    // page names its parent, and the parent lists the page. They come out as 1 to 5 in this order.
    const int catalog = file.NewObject(), pages = file.NewObject(), pageObject = file.NewObject();
    const int contents = file.NewObject(), info = file.NewObject();
    const std::optional<std::vector<int>> fontObjects = fonts.Write(file);
    if (!fontObjects) return std::nullopt;
    const std::string content = page.Content();
    // The span only views `content`, which must live until the call returns. The final false has
    // WriteStream deflate it.
    file.WriteStream(contents, "", std::span(reinterpret_cast<const uint8_t*>(content.data()), content.size()), false);
    std::string body = "<< /Type /Page /Parent ";
    AppendInt(body, pages);
    body += " 0 R /MediaBox [ 0 0 ";
    // The media box is in points: a page of 800 × 600 pixels becomes 600 × 450.
    AppendPrecise(body, width);
    body += ' ';
    AppendPrecise(body, height);
    body += " ] /Contents ";
    AppendInt(body, contents);
    body += " 0 R /Group << /Type /Group /S /Transparency /I true /CS /DeviceRGB >> /Resources ";
    body += page.Resources(*fontObjects);
    body += " >>";
    file.WriteObject(pageObject, body);
    file.WriteObject(pages, "<< /Type /Pages /Kids [ " + std::to_string(pageObject) + " 0 R ] /Count 1 >>");
    file.WriteObject(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    file.WriteObject(info, Information());
    auto bytes = file.Finish(catalog, info);
    if (!bytes) return std::nullopt;
    return std::vector<unsigned char>(bytes->begin(), bytes->end());
}

// The information entries as Cairo's surface writes them: the two texts where set, and the
// dates of SOURCE_DATE_EPOCH, else the time of writing as the creation date alone.
std::string PdfDocument::Information() const {
    std::string out = "<<";
    if (!m_creator.empty()) out += " /Creator " + PdfTextString(m_creator);
    if (!m_author.empty()) out += " /Author " + PdfTextString(m_author);
    if (const auto date = SourceDateFromEnvironment()) {
        // "YYYY-MM-DDThh:mm:ssZ"
        std::string pdfDate = "(D:";
        // Keeping only the digits turns 2024-01-02T03:04:05Z into 20240102030405, to which the PDF
        // prefix and the Z are added.
        for (char c : *date)
            if (c >= '0' && c <= '9') pdfDate += c;
        pdfDate += "Z)";
        out += " /CreationDate " + pdfDate + " /ModDate " + pdfDate;
    } else {
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        char text[32];
        // If the conversion or the formatting fails, the date entry is left out and the rest still
        // stands.
        if (gmtime_r(&now, &utc) && std::strftime(text, sizeof text, "(D:%Y%m%d%H%M%SZ)", &utc) > 0)
            out += std::string(" /CreationDate ") + text;
    }
    return out + " >>";
}

std::optional<std::vector<unsigned char>> PdfDocument::RenderWithCairo() const {
    const auto [pageWidth, pageHeight] = *m_page;
    // Declared before the surface so that it is destroyed after it: Cairo may still write to the
    // stream while the surface is being destroyed on an early return.
    std::vector<unsigned char> bytes;
    std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(cairo_pdf_surface_create_for_stream(
        AppendBytes, &bytes, pageWidth * kPointsPerPixel, pageHeight * kPointsPerPixel));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    if (!m_creator.empty()) cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, m_creator.c_str());
    if (!m_author.empty()) cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_AUTHOR, m_author.c_str());
    if (const auto date = SourceDateFromEnvironment()) {
        cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATE_DATE, date->c_str());
        cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_MOD_DATE, date->c_str());
    }
    for (const Placement& p : m_placements) {
        auto target = platform::CairoTarget::CreateVector(surface.get(), p.image->width, p.image->height,
                                                          ToPage(p.left, p.top, p.width, p.height, *p.image, pageHeight));
        if (!target) return std::nullopt;
        platform::metafile_reader::PlayMetafileOnto(p.image->metafile, *target);
    }
    // Finishing writes out the rest of the file, so `bytes` is complete only after this, and the
    // status must be read after it to catch a late write error.
    cairo_surface_finish(surface.get());
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    return bytes;
}

bool PdfDocument::Save(const std::string& utf8Path) {
    std::optional<std::vector<unsigned char>> bytes;
    // Rendering has to come before the reset below, which drops the page and placements. An empty
    // path skips the rendering but not the reset.
    if (!utf8Path.empty()) bytes = Render();
    const bool own = m_ownWriter;
    *this = PdfDocument();
    // The writer choice is a setting, not content, so it is carried over the reset.
    m_ownWriter = own;
    return bytes && platform::WriteWholeFile(utf8Path, *bytes);
}

}  // namespace pdflib
