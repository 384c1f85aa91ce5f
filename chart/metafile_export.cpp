// Metafile exports: the chart recorded as an enhanced metafile (EMF only, or EMF+ dual), and the
// Windows metafile converted from an EMF-only recording.
#include <cstdio>

#include "chart/plot_chart_ctrl.h"
#include "chart/scoped_value.h"
#include "platform/graphics.h"
#include "platform/metafile/metafile_target.h"
#include "platform/metafile/wmf_converter.h"

bool CPlotChartCtrl::ExportMetafile(const std::string& path, int emfType) {
    // While recording, chart text goes through the graphics side so that EMF+ records carry it.
    ScopedValue recording(m_bRecording, true);
    auto metafile = platform::MetafileTarget::Create(m_rcClient.right - m_rcClient.left,
                                                     m_rcClient.bottom - m_rcClient.top, emfType);
    if (!metafile) return false;
    {
        platform::Graphics graphics(*metafile);
        DrawChart(&graphics);
    }
    // A file that could not be written is a failed export.
    return metafile->WriteToFile(path);
}

bool CPlotChartCtrl::ExportWmf(const std::string& path) {
    if (!ExportMetafile(path, 3)) return false;
    // The enhanced metafile is replaced under the same name; it never stays behind.
    if (platform::ConvertEmfFileToWmf(path, path)) return true;
    std::remove(path.c_str());
    return false;
}
