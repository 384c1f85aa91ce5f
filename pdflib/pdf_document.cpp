#include "pdflib/pdf_document.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <climits>
#include <cmath>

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
        return CAIRO_STATUS_WRITE_ERROR;
    }
}

}  // namespace

int PdfDocument::AddImage(std::shared_ptr<const EmfImage> image) {
    if (!image || m_lastImageId == INT_MAX) return 0;
    m_images[++m_lastImageId] = std::move(image);
    return m_lastImageId;
}

void PdfDocument::SelectImage(int id) {
    const auto found = m_images.find(id);
    m_selected = found == m_images.end() ? nullptr : found->second;
}

void PdfDocument::SetPage(double width, double height) {
    const auto valid = [](double v) { return std::isfinite(v) && v > 0 && v <= kMaxPageSide; };
    if (valid(width) && valid(height)) m_page = std::pair{width, height};
}

void PdfDocument::DrawImage(double left, double top, double width, double height) {
    if (!m_selected) return;
    for (double v : {left, top, width, height})
        if (!std::isfinite(v) || std::fabs(v) > kMaxPageSide * 4) return;
    if (width == 0 || height == 0) return;
    m_placements.push_back(Placement{m_selected, left, top, width, height});
}

void PdfDocument::SetInformation(int key, std::string text) {
    if (key == 5) m_creator = std::move(text);
    if (key == 6) m_author = std::move(text);
}

std::optional<std::vector<unsigned char>> PdfDocument::Render() const {
    if (!m_page) return std::nullopt;
    const auto [pageWidth, pageHeight] = *m_page;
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
        // Image pixels to the y-up page space, then to the surface's y-down points.
        platform::Matrix toPage;
        toPage.m11 = p.width / p.image->width * kPointsPerPixel;
        toPage.m22 = p.height / p.image->height * kPointsPerPixel;
        toPage.dx = p.left * kPointsPerPixel;
        toPage.dy = (pageHeight - p.top) * kPointsPerPixel;
        auto target = platform::CairoTarget::CreateVector(surface.get(), p.image->width, p.image->height, toPage);
        if (!target) return std::nullopt;
        platform::metafile_reader::PlayMetafileOnto(p.image->metafile, *target);
    }
    cairo_surface_finish(surface.get());
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    return bytes;
}

bool PdfDocument::Save(const std::string& utf8Path) {
    std::optional<std::vector<unsigned char>> bytes;
    if (!utf8Path.empty()) bytes = Render();
    *this = PdfDocument();
    return bytes && platform::WriteWholeFile(utf8Path, *bytes);
}

}  // namespace pdflib
