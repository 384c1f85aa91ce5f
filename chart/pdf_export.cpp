// PDF export: the chart recorded as an EMF+ dual metafile into a fresh temporary file beside the
// target, then placed on a page by the PDF library.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "chart/pdf_library.h"
#include "chart/plot_chart_ctrl.h"
#include "chart/scoped_value.h"
#include "chart/widen_text.h"

namespace {

// A file of our own making in the target folder, removed on every way out. Made with O_EXCL, so
// it never is, and never deletes, a file that was there before.
class TemporaryMetafile {
public:
    explicit TemporaryMetafile(const std::string& targetPath) {
        const std::filesystem::path folder = std::filesystem::path(targetPath).parent_path();
        std::string name = (folder.empty() ? std::filesystem::path(".") : folder) / "tulvar-pdf-XXXXXX.emf";
        const int fd = mkstemps(name.data(), 4);
        if (fd < 0) return;
        close(fd);
        m_path = std::move(name);
    }
    ~TemporaryMetafile() {
        if (m_path) unlink(m_path->c_str());
    }
    TemporaryMetafile(const TemporaryMetafile&) = delete;
    TemporaryMetafile& operator=(const TemporaryMetafile&) = delete;

    const std::optional<std::string>& Path() const { return m_path; }

private:
    std::optional<std::string> m_path;
};

// One library instance serves the process; a document is built by a sequence of calls, so two
// exports must not interleave theirs.
std::mutex g_pdfSequence;

}  // namespace

bool CPlotChartCtrl::ExportPdf(const std::string& path) {
    // The library takes UTF-8 paths: only a path that is valid UTF-8 names the file asked for.
    const std::optional<std::u16string> pdfPath = DecodeUtf8Strict(path);
    if (!pdfPath || pdfPath->empty()) return false;
    const TemporaryMetafile metafile(path);
    if (!metafile.Path()) return false;
    const std::optional<std::u16string> emfPath = DecodeUtf8Strict(*metafile.Path());
    if (!emfPath) return false;
    bool recorded = false;
    {
        ScopedValue gdiPlus(m_bGdiPlus, true);
        recorded = ExportMetafile(*metafile.Path(), 5);
    }
    return recorded && WritePdfFromEmf(*emfPath, *pdfPath);
}

bool CPlotChartCtrl::WritePdfFromEmf(const std::u16string& emfPath, const std::u16string& pdfPath) {
    const pdf_library::Library* library = pdf_library::Get();
    if (!library) return false;
    const auto& dpl = library->dpl;
    const int id = library->instance;
    std::lock_guard sequence(g_pdfSequence);
    for (const auto& [option, value] : {std::pair{0, 1}, {1, 1}, {2, 1}, {3, 0}, {4, 1}, {5, 0}})
        dpl.DPLSetGDIPlusOptions(id, option, value);
    const int image = dpl.DPLImportEMFFromFile(id, emfPath.c_str(), 0, 0);
    if (image == 0) return false;
    dpl.DPLSelectImage(id, image);
    const double width = dpl.DPLImageWidth(id);
    const double height = dpl.DPLImageHeight(id);
    dpl.DPLSetPageDimensions(id, width, height);
    dpl.DPLDrawImage(id, 0, height, width, height);
    dpl.DPLSetInformation(id, 5, u"brisnel");
    dpl.DPLSetInformation(id, 6, u"brisnel");
    return dpl.DPLSaveToFile(id, pdfPath.c_str()) == 1;
}
