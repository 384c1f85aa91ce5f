// Metafile exports: the chart recorded as an enhanced metafile (EMF only, or EMF+ dual), and the
// Windows metafile converted from an EMF-only recording. Each file is written whole or not at all.
#include <optional>

#include "chart/plot_chart_ctrl.h"
#include "chart/scoped_value.h"
#include "platform/files/whole_file.h"
#include "platform/graphics.h"
#include "platform/metafile/metafile_target.h"
#include "platform/metafile/wmf_converter.h"

std::vector<uint8_t> CPlotChartCtrl::RecordMetafile(int emfType) {
    // While recording, chart text goes through the graphics side so that EMF+ records carry it.
    ScopedValue recording(m_bRecording, true);
    auto metafile = platform::MetafileTarget::Create(m_rcClient.right - m_rcClient.left,
                                                     m_rcClient.bottom - m_rcClient.top, emfType);
    if (!metafile) return {};
    {
        platform::Graphics graphics(*metafile);
        DrawChart(&graphics);
    }
    return metafile->Bytes();
}

bool CPlotChartCtrl::ExportMetafile(const std::string& path, int emfType) {
    const std::vector<uint8_t> emf = RecordMetafile(emfType);
    // A file that could not be written is a failed export.
    return !emf.empty() && platform::WriteWholeFile(path, emf);
}

bool CPlotChartCtrl::ExportWmf(const std::string& path) {
    // Converted in memory, so that the path never holds the enhanced metafile, not even for a moment.
    const std::vector<uint8_t> emf = RecordMetafile(3);
    if (emf.empty()) return false;
    const std::optional<std::vector<uint8_t>> wmf = platform::ConvertEmfToWmf(emf);
    return wmf && platform::WriteWholeFile(path, *wmf);
}
