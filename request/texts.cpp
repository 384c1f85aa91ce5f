// Texts: the "TEXT_DATA" blocks, each a set of texts in one font, colour and alignment, placed
// at device pixels that are written back for the next request.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "chart/plot_chart_ctrl.h"
#include "elements/text_set.h"
#include "platform/ascii_text.h"
#include "platform/checked_int.h"
#include "platform/gdi_font.h"
#include "plugin/tulvar_plugin.h"
#include "request/text_font.h"

namespace BNB_PLUGIN {
namespace {

// Text-alignment codes of the device context.
constexpr int kAlignLeft = 0;
constexpr int kAlignRight = 2;
constexpr int kAlignCenter = 6;

int AlignmentCode(std::string_view align) {
    if (platform::AsciiEqualsIgnoringCase(align, "RIGHT")) return kAlignRight;
    if (platform::AsciiEqualsIgnoringCase(align, "CENTER")) return kAlignCenter;
    return kAlignLeft;
}


// A pixel position and its shift as the int a text box holds: a stored position beyond the int
// range saturates, NaN is 0, and the sum cannot overflow.
int BoxEdge(double position, int shift) {
    return platform::ClampToInt(int64_t{platform::SaturateToInt(position)} + shift);
}

}  // namespace

void tulvar_plugin::ReadTexts(const std::string& prefix, std::vector<std::unique_ptr<CTextSet>>& textSets,
                              bool bOnlyNewBP) {
    const std::string textsPath = JoinPath(prefix, "TEXT_DATA");
    const int count = m_dataTree ? m_dataTree->getArraySize(textsPath.c_str()) : 0;
    textSets.clear();
    if (count <= 0) return;
    textSets.resize(static_cast<std::size_t>(count));

    // A text that leaves out its position or a shift keeps the value its variable last held in
    // this call: for the position, the previous text's pixels.
    double x = 0.0, y = 0.0;
    int dx = 0, dy = 0;
    for (int i = 0; i < count; ++i) {
        const std::string blockPath = IndexPath(textsPath, i);
        std::string face = m_strFontNameText;
        if (ReadString(JoinPath(blockPath, "FONTNAME")) && m_pTextBuffer[0] != '\0') face = TextBufferString();
        int size = 0;
        if (!ReadInt(JoinPath(blockPath, "FONTSIZE"), size) || size < 1) size = m_nFontSizeText;

        std::unique_ptr<CTextSet> owned;
        if (size == m_nFontSizeText && face == m_strFontNameText) {
            owned = std::make_unique<CTextSet>(m_fontText.get());
        } else {
            // The text set copies the description; the block's font goes with this scope.
            const platform::FontHandle font = MakeTextFont(size, face, m_dFontSizeFactor);
            owned = std::make_unique<CTextSet>(font.get());
        }
        CTextSet& texts = *owned;
        textSets[static_cast<std::size_t>(i)] = std::move(owned);

        const bool alignFound = ReadString(JoinPath(blockPath, "ALIGN"));
        texts.m_bDataCoords = false;
        texts.m_nTextAlign = alignFound ? AlignmentCode(TextBufferString()) : kAlignLeft;
        ReadElementIdentity(texts, blockPath, "60_TEXT%03d", i);
        texts.m_bTransparent = !ReadLineStyle(blockPath);
        texts.m_style = *m_pLineStyle;
        double fx = 1.0, fy = 1.0;
        ReadUnitFactors(blockPath, fx, fy);

        const std::string itemsPath = JoinPath(blockPath, "DATA");
        const int n = m_dataTree->getArraySize(itemsPath.c_str());
        if (n > 0) texts.m_items.reserve(static_cast<std::size_t>(n));
        // One path buffer for every key of every text, IndexPath and JoinPath spelt out: hundreds
        // of thousands of texts then cost no strings of their own.
        std::string path(itemsPath);
        for (int j = 0; j < n; ++j) {
            char index[16];
            path.resize(itemsPath.size());
            path += '[';
            path.append(index, std::to_chars(index, index + sizeof index, j).ptr);
            path += "].";
            const std::size_t stem = path.size();
            const auto key = [&](std::string_view name) -> const std::string& {
                path.resize(stem);
                path += name;
                return path;
            };
            ReadDouble(key("X"), x);
            ReadDouble(key("Y"), y);
            if (!bOnlyNewBP) {
                x = m_pChart->XToPixel(x * fx);
                y = m_pChart->YToPixel(y * fy);
                m_dataTree->setDouble(key("X").c_str(), x);
                m_dataTree->setDouble(key("Y").c_str(), y);
            }
            // The shifts go into the box only, so they apply anew in every request.
            ReadInt(key("OFFSET_X"), dx);
            ReadInt(key("OFFSET_Y"), dy);
            m_pTextBuffer[0] = '\0';
            ReadString(key("TEXT"));
            texts.SetText(j, TextBufferString(), platform::Rect{BoxEdge(x, dx), BoxEdge(y, dy), 0, 0});
        }
        m_pChart->SetElement(texts.m_strName, &texts);
    }
}

}  // namespace BNB_PLUGIN
