// Writing the chart to a file: the choice of writer and the raster export.
#include <string>

#include "chart/plot_chart_ctrl.h"
#include "chart/scoped_value.h"
#include "chart/widen_text.h"
#include "platform/ascii_text.h"
#include "platform/encoders/image_encoder.h"
#include "platform/graphics.h"
#include "platform/raster_target.h"

namespace {


}  // namespace

bool CPlotChartCtrl::Export(const std::string& path, const std::string& format) {
    std::string f = platform::AsciiLower(format.empty() ? path : format);
    if (const size_t dot = f.rfind('.'); dot != std::string::npos) f.erase(0, dot + 1);

    if (f == "emf+") {
        ScopedValue gdiPlus(m_bGdiPlus, true);
        return ExportMetafile(path, 5);
    }
    if (f == "emf") return ExportMetafile(path, 3);
    if (f == "wmf") return ExportWmf(path);
    if (f == "pdf") return ExportPdf(path);
    if (f == "svg") return ExportSvg(path);
    return ExportRaster(path, f);
}

const platform::ImageEncoder* CPlotChartCtrl::FindEncoder(std::u16string_view mimeType) {
    return platform::FindImageEncoder(mimeType);
}

bool CPlotChartCtrl::ExportRaster(const std::string& path, const std::string& format) {
    // Without an encoder nothing could be written, so the picture is not painted either.
    const platform::ImageEncoder* encoder = FindEncoder(WidenText("image/" + format));
    if (encoder == nullptr) return false;
    // Fails cleanly for a side beyond the pixel limit or memory that cannot be had.
    auto picture = platform::RasterTarget::Create(m_rcClient.right - m_rcClient.left,
                                                  m_rcClient.bottom - m_rcClient.top);
    if (!picture) return false;
    {
        platform::Graphics graphics(*picture);
        DrawChart(&graphics);
    }
    // A file that could not be written is a failed export.
    return encoder->encode(picture->Image(), path);
}
