// What every data block shares: paths, identity, factors, line attributes and result extents.
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "elements/base_curve.h"
#include "platform/checked_int.h"
#include "plugin/tulvar_plugin.h"

namespace BNB_PLUGIN {
namespace {

// The fallback name format when a reader gives none.
constexpr const char* kDefaultLayerFormat = "50_CURVE_%03d";

// A double that does not fit into a float saturates instead of converting undefinedly.
float SaturateToFloat(double v) {
    // NaN has to go first: it fails both range checks below and would otherwise reach the cast.
    if (std::isnan(v)) return 0.0f;
    if (v >= static_cast<double>(FLT_MAX)) return FLT_MAX;
    if (v <= -static_cast<double>(FLT_MAX)) return -FLT_MAX;
    return static_cast<float>(v);
}

}  // namespace

// An empty side adds no dot, so a request with an empty prefix reads "DATA" and not ".DATA"; "A"
// and "B" give "A.B".
std::string tulvar_plugin::JoinPath(std::string_view prefix, std::string_view key) {
    if (prefix.empty()) return std::string(key);
    if (key.empty()) return std::string(prefix);
    std::string path;
    path.reserve(prefix.size() + 1 + key.size());
    path.append(prefix).append(".").append(key);
    return path;
}

// The index counts from 0: "DATA" and 2 give "DATA[2]". ReadDefaultCurves builds the same form by
// hand, so a change here has to be made there too.
std::string tulvar_plugin::IndexPath(std::string_view arrayPath, int index) {
    std::string path(arrayPath);
    path.append("[").append(std::to_string(index)).append("]");
    return path;
}

// Without a tree this returns false and leaves `out` alone, as do ReadInt and ReadDouble; callers
// therefore put their default into the variable before the call.
bool tulvar_plugin::ReadBool(const std::string& path, bool& out) {
    return m_dataTree && m_dataTree->getBool(path.c_str(), &out);
}

bool tulvar_plugin::ReadInt(const std::string& path, int& out) {
    return m_dataTree && m_dataTree->getInt(path.c_str(), &out);
}

bool tulvar_plugin::ReadDouble(const std::string& path, double& out) {
    return m_dataTree && m_dataTree->getDouble(path.c_str(), &out);
}

// The text lands in the one buffer all readers share, so it must be copied with TextBufferString
// before the next read. The terminator is written at index m_nTextBufferSize, so the buffer must
// hold at least one character more than that size.
bool tulvar_plugin::ReadString(const std::string& path) {
    if (!m_dataTree || !m_pTextBuffer || m_nTextBufferSize <= 0) return false;
    const bool found = m_dataTree->getString(path.c_str(), m_pTextBuffer.get(), m_nTextBufferSize);
    // Whatever the host wrote, the buffer ends within its bounds.
    m_pTextBuffer[static_cast<std::size_t>(m_nTextBufferSize)] = '\0';
    return found;
}

std::string tulvar_plugin::TextBufferString() const {
    return m_pTextBuffer ? std::string(m_pTextBuffer.get()) : std::string();
}

void tulvar_plugin::ReadElementIdentity(CBaseCurve& element, const std::string& blockPath,
                                        const char* layerFormat, int index) {
    // An id that is found is used as it stands; otherwise the block's index makes the name, so
    // "40_PARABEL%03d" with index 2 gives "40_PARABEL002".
    if (ReadString(JoinPath(blockPath, "PLOT_ID"))) {
        element.m_strName = TextBufferString();
    } else {
        const char* format = layerFormat && *layerFormat ? layerFormat : kDefaultLayerFormat;
        char name[kTextBufferChars];
        // The formats are the readers' own constants, each with one integer conversion.
        const int written = std::snprintf(name, sizeof name, format, index);
        // After a negative result the contents of `name` can't be relied on; a name that is too
        // long is merely cut off.
        element.m_strName = written < 0 ? std::string() : std::string(name);
    }
    bool flag = false;
    if (ReadBool(JoinPath(blockPath, "HIDDEN"), flag)) element.m_bHidden = flag;
    if (ReadBool(JoinPath(blockPath, "CALC_EXTENDS"), flag)) element.m_bCalcExtents = flag;
    bool alternative = false;
    // Unlike the two flags above, the axis is set on every call: a missing or false entry means
    // AXIS_Y.
    element.m_nAxis = ReadBool(JoinPath(blockPath, "ALT_Y_AXIS"), alternative) && alternative ? AXIS_Y2 : AXIS_Y;
}

// Each of the four factors falls back to the chart-wide one separately. A block with only
// "X_SCALE_FACTOR" 2, under a chart-wide x unit factor of 0.5, gets xFactor 2 * 0.5 = 1.
void tulvar_plugin::ReadUnitFactors(const std::string& blockPath, double& xFactor, double& yFactor) {
    const auto factor = [&](const char* key, double chartWide) {
        double value = 0.0;
        // Not greater than 0 also catches NaN.
        if (!ReadDouble(JoinPath(blockPath, key), value) || !(value > 0.0)) value = chartWide;
        return value;
    };
    const double xUnit = factor("X_UNIT_KORR_FACTOR", m_dXUnitKorrFactor);
    const double yUnit = factor("Y_UNIT_KORR_FACTOR", m_dYUnitKorrFactor);
    const double xScale = factor("X_SCALE_FACTOR", m_dXScaleFactor);
    const double yScale = factor("Y_SCALE_FACTOR", m_dYScaleFactor);
    xFactor = xScale * xUnit;
    yFactor = yScale * yUnit;
}

// Changes the shared line style in place, and callers copy it afterwards. Colours a block leaves
// out carry over from the block before, while width and pen style start from their defaults each
// time. The result tells only whether a fill colour was given.
bool tulvar_plugin::ReadLineStyle(const std::string& blockPath) {
    if (!m_pLineStyle) return false;  // only before `init`
    CCurveStyle& style = *m_pLineStyle;
    // All three components or none; reading stops at the first one missing.
    const auto readColour = [&](const char* r, const char* g, const char* b, platform::COLORREF& out) {
        // Read into locals first, so an incomplete colour leaves `out` as it was.
        int red = 0, green = 0, blue = 0;
        if (!ReadInt(JoinPath(blockPath, r), red) || !ReadInt(JoinPath(blockPath, g), green) ||
            !ReadInt(JoinPath(blockPath, b), blue))
            return false;
        out = platform::RGB(static_cast<unsigned>(red), static_cast<unsigned>(green), static_cast<unsigned>(blue));
        return true;
    };

    platform::COLORREF line = 0;
    const bool lineGiven = readColour("R", "G", "B", line);
    if (lineGiven) style.m_crLine = line;
    platform::COLORREF fill = 0;
    const bool fillGiven = readColour("R_BKG", "G_BKG", "B_BKG", fill);
    // A line colour alone also becomes the fill; with neither given, both stay as they were.
    if (fillGiven)
        style.m_crFill = fill;
    else if (lineGiven)
        style.m_crFill = line;

    int width = 1;
    ReadInt(JoinPath(blockPath, "WIDTH"), width);
    double w = width * m_dLineWidthFactor;
    // Written as a negated comparison so that a NaN width also ends at the minimum.
    if (!(w > m_dLineWidthMin)) w = m_dLineWidthMin;
    style.m_nWidth = platform::SaturateToInt(w);
    style.m_fWidth = SaturateToFloat(w);

    // Starting from 0 keeps the marker code that ReadPointSets stores in this field from reaching
    // the next block.
    int penStyle = 0;
    ReadInt(JoinPath(blockPath, "PEN_STYLE"), penStyle);
    style.m_nStyle = penStyle;
    return fillGiven;
}

// Call it once the element has its points, since it stores the extents the element reports at that
// moment.
void tulvar_plugin::WriteResultExtents(const CBaseCurve& element, const std::string& blockPath) {
    if (!m_dataTree) return;
    const std::string result = JoinPath(blockPath, "RESULT");
    m_dataTree->setDouble(JoinPath(result, "MIN_X").c_str(), element.MinX());
    m_dataTree->setDouble(JoinPath(result, "MIN_Y").c_str(), element.MinY());
    m_dataTree->setDouble(JoinPath(result, "MAX_X").c_str(), element.MaxX());
    m_dataTree->setDouble(JoinPath(result, "MAX_Y").c_str(), element.MaxY());
}

}  // namespace BNB_PLUGIN
