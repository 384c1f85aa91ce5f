// PDF export: the chart recorded as an EMF+ dual metafile into a scratch file beside the target,
// then placed on a page by the PDF library, which writes the PDF whole or not at all.
#include <mutex>
#include <optional>
#include <string>

#include "chart/pdf_library.h"
#include "chart/plot_chart_ctrl.h"
#include "chart/scoped_value.h"
#include "chart/widen_text.h"
#include "platform/files/scratch_file.h"

namespace {

// One library instance serves the process; a document is built by a sequence of calls, so two
// exports must not interleave theirs.
std::mutex g_pdfSequence;

}  // namespace

bool CPlotChartCtrl::ExportPdf(const std::string& path) {
    // The library takes UTF-8 paths: only a path that is valid UTF-8 names the file asked for.
    const std::optional<std::u16string> pdfPath = DecodeUtf8Strict(path);
    if (!pdfPath || pdfPath->empty()) return false;
    // Never a file that was there before, removed on every way out; where the file system allows,
    // it has no name at all, so that a killed export leaves nothing beside the PDF.
    platform::ScratchFile metafile(platform::FolderOf(path));
    if (!metafile.IsOpen()) return false;
    {
        ScopedValue gdiPlus(m_bGdiPlus, true);
        // Released before the library reads the file back.
        const std::vector<uint8_t> emf = RecordMetafile(5);
        if (emf.empty() || !metafile.Write(emf)) return false;
    }
    const std::optional<std::u16string> emfPath = DecodeUtf8Strict(metafile.ReopenPath());
    return emfPath && WritePdfFromEmf(*emfPath, *pdfPath);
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
