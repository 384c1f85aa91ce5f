// The chart-wide keys of a plot description: their defaults, checks and effects.
#include <cfloat>
#include <cstring>

#include "chart/plot_chart_ctrl.h"
#include "platform/checked_int.h"
#include "plugin/tulvar_plugin.h"
#include "request/text_font.h"
#include "request/plot_request_settings.h"

namespace {

// The same four numbers stand in `tulvar_plugin::clear` and the member initialisers; change them
// together, or a rejected margin and an absent one get different defaults.
constexpr int kDefaultLeftMargin = 5;
constexpr int kDefaultRightMargin = 34;
constexpr int kDefaultTopMargin = 20;
constexpr int kDefaultBottomMargin = 30;
constexpr std::size_t kMaxImageFormatLength = 16;
// At most 12 significant digits and no trailing zeros: 0.30000000000000004 prints as 0.3.
constexpr const char* kDefaultTickFormat = "%.12g";

// The plus sign is let in for "emf+". Dots, slashes and blanks are not, because the accepted text
// also becomes the extension.
bool IsFormatCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+';
}

}  // namespace

// Accepts 1 to 16 characters from IsFormatCharacter's set: "emf+" passes, "a/b", an empty text and
// 17 letters fail. Null is refused as well, since the text buffer is null when it could not be
// allocated.
bool IsSafeImageFormat(const char* format) {
    if (format == nullptr) return false;
    const std::size_t length = std::strlen(format);
    if (length == 0 || length > kMaxImageFormatLength) return false;
    for (std::size_t i = 0; i < length; ++i)
        if (!IsFormatCharacter(format[i])) return false;
    return true;
}

namespace BNB_PLUGIN {

// Most keys follow one pattern: store the default, then read, because a getter leaves its target
// untouched when the key is absent. Text font size and name, picture width and height get no
// default here and so keep their earlier values. Needs the data tree to be set.
void tulvar_plugin::ReadChartSettings(const std::string& prefix, PlotRequestSettings& settings) {
    const auto at = [&](const char* key) { return JoinPath(prefix, key); };

    settings.bOnlyNewBp = false;
    ReadBool(at("ONLY_NEW_BP"), settings.bOnlyNewBp);
    // A one-time flag: it is switched off in the tree once read, so the next request sees false
    // unless the host sets it again.
    m_dataTree->setBool(at("ONLY_NEW_BP").c_str(), false);

    // 0 sets both log flags in ApplyChartSettings and selects ScaleAxesFromZero in ScaleChartAxes;
    // other values lead to ScaleAxes.
    m_nScaleType = 1;
    ReadInt(at("SCALE_TYPE"), m_nScaleType);
    m_bGridOnTop = true;
    ReadBool(at("GRID.ON_TOP"), m_bGridOnTop);
    m_bGridHidden = false;
    ReadBool(at("GRID.HIDDEN"), m_bGridHidden);
    m_dLineWidthFactor = 1.0;
    ReadDouble(at("LINEWIDTH_FACTOR"), m_dLineWidthFactor);
    m_dLineWidthMin = 1.0;
    ReadDouble(at("LINEWIDTH_MIN"), m_dLineWidthMin);
    m_dFontSizeFactor = 1.0;
    ReadDouble(at("FONTSIZE_FACTOR"), m_dFontSizeFactor);
    settings.nLabelFontSize = 12;
    ReadInt(at("FONTSIZE_LABEL"), settings.nLabelFontSize);
    ReadInt(at("FONTSIZE_TEXT"), m_nFontSizeText);  // absent: the previous request's
    // Both names pass through the one shared text buffer, so each is copied before the next
    // ReadString overwrites it.
    settings.strLabelFontName = ReadString(at("FONTNAME_LABEL")) ? TextBufferString() : std::string();
    if (ReadString(at("FONTNAME_TEXT"))) m_strFontNameText = TextBufferString();

    // The chart-wide factors are taken as given, 0 and negatives too; only a block's own
    // factors fall back (ReadUnitFactors).
    m_dXUnitKorrFactor = 1.0;
    ReadDouble(at("X_UNIT_KORR_FACTOR"), m_dXUnitKorrFactor);
    m_dYUnitKorrFactor = 1.0;
    ReadDouble(at("Y_UNIT_KORR_FACTOR"), m_dYUnitKorrFactor);
    m_dXScaleFactor = 1.0;
    ReadDouble(at("X_SCALE_FACTOR"), m_dXScaleFactor);
    m_dYScaleFactor = 1.0;
    ReadDouble(at("Y_SCALE_FACTOR"), m_dYScaleFactor);

    // Kept even when too small, so that a later request without the key stops as well.
    ReadInt(at("PIC_WIDTH"), m_nPicWidth);
    ReadInt(at("PIC_HEIGHT"), m_nPicHeight);
}

// Keeps each margin at 1 or more. The check runs only on a value just read: "LEFT_MARGIN" 0 or -3
// becomes 5, 1 stays 1.
void tulvar_plugin::ReadMargins(const std::string& prefix) {
    const auto margin = [&](const char* key, int& field, int fallback) {
        // Absent: the previous request's value, which is at least 1 already.
        if (ReadInt(JoinPath(prefix, key), field) && field < 1) field = fallback;
    };
    margin("LEFT_MARGIN", m_nLeftMargin, kDefaultLeftMargin);
    margin("RIGHT_MARGIN", m_nRightMargin, kDefaultRightMargin);
    margin("TOP_MARGIN", m_nTopMargin, kDefaultTopMargin);
    margin("BOTTOM_MARGIN", m_nBottomMargin, kDefaultBottomMargin);
}

// Runs after ReadChartSettings and ReadMargins, whose fields it copies into the chart. The chart
// and the current line style must exist, and the line style is left changed.
void tulvar_plugin::ApplyChartSettings(const std::string& prefix, PlotRequestSettings& settings) {
    CPlotChartCtrl& chart = *m_pChart;
    const auto at = [&](const char* key) { return JoinPath(prefix, key); };

    bool flag = false;
    if (ReadBool(at("GDIPLUS"), flag)) chart.m_bGdiPlus = flag;
    int number = 0;
    // Values outside 0 to 4 are ignored, so the chart keeps its own setting, just as with an
    // absent key.
    if (ReadInt(at("COMPOSTING_QUALITY"), number) && number >= 0 && number <= 4) chart.m_nCompositingQuality = number;
    if (ReadInt(at("SMOOTHING_MODE"), number) && number >= 0 && number <= 4) chart.m_nSmoothingMode = number;

    settings.strImageFormat = settings.strExtension = "png";
    if (ReadString(at("IMAGE_FORMAT")) && IsSafeImageFormat(m_pTextBuffer.get()))
        settings.strImageFormat = settings.strExtension = TextBufferString();
    // Case-sensitive here, while the export lower-cases: "EMF" keeps the GDI+ mode.
    if (settings.strImageFormat == "emf" || settings.strImageFormat == "wmf") {
        // The format overrules the "GDIPLUS" key read above: true with "emf" ends as false, false
        // with "emf+" ends as true, and with "png" the key stands.
        chart.m_bGdiPlus = false;
    } else if (settings.strImageFormat == "emf+") {
        chart.m_bGdiPlus = true;
        settings.strExtension = "emf";
    }

    chart.SetLeftMargin(m_nLeftMargin);
    chart.SetTopMargin(m_nTopMargin);
    chart.SetBottomMargin(m_nBottomMargin);
    chart.SetRightMargin(m_nRightMargin);

    if (ReadBool(at("SUNKEN_EDGE"), flag)) chart.m_bSunkenEdge = flag;
    // An absent format sets the plain one; only a rejected one keeps the reset chart's.
    chart.SetXFormat(ReadString(at("X_FORMAT")) ? m_pTextBuffer.get() : kDefaultTickFormat);
    chart.SetYFormat(ReadString(at("Y_FORMAT")) ? m_pTextBuffer.get() : kDefaultTickFormat);

    chart.m_bLogX = chart.m_bLogY = m_nScaleType == 0;
    // The reciprocal undoes the scale factor: with "X_SCALE_FACTOR" 1000 a value of 5 becomes
    // 5000, and 5000 times 0.001 is 5 again. The unit correction factor is not undone.
    chart.m_dXLabelFactor = 1.0 / m_dXScaleFactor;
    chart.m_dYLabelFactor = 1.0 / m_dYScaleFactor;

    if (!m_bGridHidden) {
        const std::string grid = at("GRID");
        // A grid without colour keys is drawn in the system's text colour.
        m_pLineStyle->m_crLine = platform::GetSysColor(platform::COLOR_BTNTEXT);
        ReadLineStyle(grid);
        // The current line style is only a carrier here, so the colour is copied out before the
        // background block reads into the same object.
        chart.m_crGrid = m_pLineStyle->m_crLine;
        if (ReadInt(JoinPath(grid, "PEN_STYLE"), number)) chart.m_nGridPenStyle = number;
        if (ReadString(JoinPath(grid, "PLOT_ID"))) chart.m_strGridPlotId = TextBufferString();
    }
    if (ReadInt(at("BACKGROUND.BKMODE"), number)) chart.SetBkMode(number);
    // A background without colour keys is the system's window colour.
    m_pLineStyle->m_crFill = platform::GetSysColor(platform::COLOR_WINDOW);
    ReadLineStyle(at("BACKGROUND"));
    // The background takes the fill colour, where the grid took the line colour.
    chart.m_crBackground = m_pLineStyle->m_crFill;
    chart.m_bBackgroundSet = true;
}

void tulvar_plugin::ReadAxisTitles(const std::string& prefix) {
    CPlotChartCtrl& chart = *m_pChart;
    // The "_" form wins, even when empty; the "-" form is read only when it is absent.
    const auto title = [&](const char* underscore, const char* dash) {
        // Relies on `||` stopping at the first key found, so that the buffer still holds its text:
        // an empty "LABEL_X" beside a filled "LABEL-X" gives an empty title.
        if (ReadString(JoinPath(prefix, underscore)) || ReadString(JoinPath(prefix, dash))) return TextBufferString();
        return std::string();
    };
    chart.m_strLabelX = title("LABEL_X", "LABEL-X");
    chart.m_strLabelY = title("LABEL_Y", "LABEL-Y");
    chart.m_strLabelPosX = title("LABELPOS_X", "LABELPOS-X");
    chart.m_strLabelPosY = title("LABELPOS_Y", "LABELPOS-Y");
    std::string labelY2 = title("LABEL_Y2", "LABEL-Y2");
    // Without a title for the second y axis its position key is not read, and the chart's own
    // values stay.
    if (!labelY2.empty()) {
        chart.m_strLabelY2 = std::move(labelY2);
        chart.m_strLabelPosY2 = title("LABELPOS_Y2", "LABELPOS-Y2");
    }
}

// Turns the requested bounds into the chart's real ranges and leaves those in `m_dChartMinX` and
// its kin, divided by the scale factors again; later steps such as ReadOperatingPoints need them.
void tulvar_plugin::ScaleChartAxes(const std::string& prefix) {
    CPlotChartCtrl& chart = *m_pChart;
    const auto at = [&](const char* key) { return JoinPath(prefix, key); };

    chart.m_bGridVisible = !m_bGridHidden;
    chart.m_bGridOnTop = m_bGridOnTop;

    m_dChartMinX = -DBL_MAX;
    ReadDouble(at("CHART_MIN_X"), m_dChartMinX);
    m_dChartMaxX = DBL_MAX;
    ReadDouble(at("CHART_MAX_X"), m_dChartMaxX);
    m_dChartMinY = -DBL_MAX;
    ReadDouble(at("CHART_MIN_Y"), m_dChartMinY);
    m_dChartMaxY = DBL_MAX;
    ReadDouble(at("CHART_MAX_Y"), m_dChartMaxY);
    double stepX = 0.0;
    ReadDouble(at("CHART_STEP_X"), stepX);
    double stepY = 0.0;
    ReadDouble(at("CHART_STEP_Y"), stepY);

    const double fx = m_dXScaleFactor;
    const double fy = m_dYScaleFactor;
    if (m_nScaleType != 0) {
        // A bound that was not given stays the marker of a bound not given, whatever the factor.
        const auto scaled = [](double bound, double notGiven, double factor) {
            // Exact comparison works because the marker is assigned, never computed. Multiplied by
            // 1000 it would overflow to infinity; by 0.5 it would pass for a real bound.
            return bound == notGiven ? bound : bound * factor;
        };
        // The steps need no such guard, since a step not given is 0 and stays 0 when multiplied.
        chart.ScaleAxes(scaled(m_dChartMinX, -DBL_MAX, fx), scaled(m_dChartMaxX, DBL_MAX, fx),
                        scaled(m_dChartMinY, -DBL_MAX, fy), scaled(m_dChartMaxY, DBL_MAX, fy),
                        stepX * fx, stepY * fy, m_nPicWidth, m_nPicHeight);
        // Back to the description's scale: with a factor of 1000 an axis minimum of 2000 is stored
        // as 2.
        m_dChartMinX = chart.GetAxisMin(AXIS_X) / fx;
        m_dChartMaxX = chart.GetAxisMax(AXIS_X) / fx;
        m_dChartMinY = chart.GetAxisMin(AXIS_Y) / fy;
        m_dChartMaxY = chart.GetAxisMax(AXIS_Y) / fy;
    } else {
        // The bounds and steps read above are not passed on in this mode; the ranges come from the
        // chart alone.
        chart.ScaleAxesFromZero(0.0, 0.0);
        m_dChartMinX = chart.m_dFixMinX / fx;
        m_dChartMaxX = chart.m_dFixMaxX / fx;
        m_dChartMinY = chart.m_dFixMinY / fy;
        m_dChartMaxY = chart.m_dFixMaxY / fy;
    }
}

void tulvar_plugin::CreateTextFont() {
    // The old handle is released first, so none is left over if making the new font throws.
    m_fontText.reset();
    m_fontText = MakeTextFont(m_nFontSizeText, m_strFontNameText, m_dFontSizeFactor);
}

}  // namespace BNB_PLUGIN
