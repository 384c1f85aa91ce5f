// SVG export: the chart recorded as an EMF+ dual metafile in memory and played onto an SVG page,
// as the PDF library places that recording on a PDF page, so that both show the same drawing.
// The file is written whole or not at all.
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "chart/plot_chart_ctrl.h"
#include "chart/scoped_value.h"
#include "platform/cairo_target.h"
#include "platform/files/whole_file.h"
#include "platform/metafile_reader/metafile_parser.h"
#include "platform/metafile_reader/metafile_player.h"
#include "platform/svg_page.h"

bool CPlotChartCtrl::ExportSvg(const std::string& path) {
    namespace mr = platform::metafile_reader;
    std::vector<uint8_t> emf;
    {
        ScopedValue gdiPlus(m_bGdiPlus, true);
        emf = RecordMetafile(5);
    }
    if (emf.empty()) return false;
    auto parsed = mr::ParseMetafile(std::move(emf));
    const auto* metafile = std::get_if<mr::ParsedMetafile>(&parsed);
    if (!metafile) return false;
    const int width = m_rcClient.right - m_rcClient.left;
    const int height = m_rcClient.bottom - m_rcClient.top;
    platform::SvgPage page(width, height);
    {
        auto target = platform::CairoTarget::CreateVector(page.Surface(), width, height, platform::Matrix{});
        if (!target) return false;
        target->KeepTextsAsText(&page);
        mr::PlayMetafileOnto(*metafile, *target);
    }
    const std::optional<std::string> svg = page.Finish();
    return svg && platform::WriteWholeFile(path, std::span(reinterpret_cast<const uint8_t*>(svg->data()), svg->size()));
}
