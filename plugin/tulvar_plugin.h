// The plotting plug-in: its state between requests, its functions "reset" and "plotImage", and
// the current line and marker styles and spline cache that the plot request works with.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "elements/curve_style.h"
#include "platform/gdi_font.h"
#include "platform/sys_colors.h"
#include "plugin/dyn_plugin_base.h"
#include "plugin/gsl_handles.h"

class CBaseCurve;
class CClosedPolygon;
class CPlotChartCtrl;
class CPointCurve;
class CPointSet;
class CTextSet;
struct PlotRequestSettings;

namespace BNB_PLUGIN {

class tulvar_plugin final : public dyn_plugin_base {
public:
    static constexpr std::size_t kTextBufferChars = 2048;

    tulvar_plugin() = default;

    void release(int flags) override;                                               // 1
    void init() override;                                                           // 2
    void exit() override;                                                           // 3
    void clear() override;                                                          // 4
    const char16_t* getPluginVersion(const char16_t* ignored) override;             // 6
    void registerFunctions() override;                                              // 12

    // "reset": back to the defaults with a fresh text buffer and styles; the result is untouched.
    void reset(host_ptr<ivalue>* result, host_ptr<ivalue>* arguments);
    // "plotImage": argument 0 is the prefix of the plot description. Nothing thrown leaves it:
    // on an exception the result is cleared and the call ends normally.
    void PlotImage(host_ptr<ivalue>* result, host_ptr<ivalue>* arguments);

    // Paths into the data tree. JoinPath drops an empty side; IndexPath appends "[index]".
    static std::string JoinPath(std::string_view prefix, std::string_view key);
    static std::string IndexPath(std::string_view arrayPath, int index);

    // What every data block shares: its name ("PLOT_ID", else `layerFormat` with `index`),
    // flags and y axis; its unit and scale factors; its line attributes into the current line
    // style (true when it gave a complete background colour); its extents under "RESULT".
    void ReadElementIdentity(CBaseCurve& element, const std::string& blockPath, const char* layerFormat,
                             int index);
    void ReadUnitFactors(const std::string& blockPath, double& xFactor, double& yFactor);
    bool ReadLineStyle(const std::string& blockPath);
    void WriteResultExtents(const CBaseCurve& element, const std::string& blockPath);

    // The chart-wide keys, in the order the request needs them.
    void ReadChartSettings(const std::string& prefix, PlotRequestSettings& settings);
    void ReadMargins(const std::string& prefix);
    void ApplyChartSettings(const std::string& prefix, PlotRequestSettings& settings);
    void ReadAxisTitles(const std::string& prefix);
    void ScaleChartAxes(const std::string& prefix);
    // Rebuilds `m_fontText` from FONTNAME_TEXT, FONTSIZE_TEXT and FONTSIZE_FACTOR.
    void CreateTextFont();

    // The "DATA" blocks: plain polylines. `curves` must outlive the chart's use of them.
    void ReadDefaultCurves(const std::string& prefix, std::vector<CPointCurve>& curves);
    // The "SPLINE_DATA" blocks: measured points interpolated with GSL and sampled.
    void ReadSplineCurves(const std::string& prefix, std::vector<CPointCurve>& curves);
    // The "PARABEL_DATA" blocks: y = a·x² through each block's point, sampled.
    void ReadParabolas(const std::string& prefix, std::vector<CPointCurve>& curves);
    // The group "PARABEL": marker and parabola of the operating point. Needs the final ranges
    // in `m_dChartMinX` and its kin; leaves the current line style in the point's colour.
    void ReadOperatingPoints(const std::string& prefix, CPointSet& marker, CPointCurve& parabola);
    // The "FLAECHEN_DATA" blocks: filled polygons cut by x range from elements already in the
    // chart, so they must be read after the curves they name.
    void ReadAreas(const std::string& prefix, std::vector<CClosedPolygon>& areas);
    // The "BAR_DATA" blocks, in two passes over the same list: `bMeasure` true sets the
    // extents and writes "BAR_MAX_X"/"BAR_MAX_Y"; false, after the layout, adds the bars.
    void ReadBars(const std::string& prefix, std::vector<CClosedPolygon>& bars, bool bMeasure);
    // The "POINTS_DATA" blocks: markers of one shape per block.
    void ReadPointSets(const std::string& prefix, std::vector<CPointSet>& pointSets);
    // The "TEXT_DATA" blocks, after the layout: positions become pixels and are written back,
    // unless `bOnlyNewBP` says the stored ones are pixels already.
    void ReadTexts(const std::string& prefix, std::vector<std::unique_ptr<CTextSet>>& textSets, bool bOnlyNewBP);
    // Makes the cached spline interpolate the points with `type`, taking the arrays (left with
    // the caller only when an argument is null). The cached spline serves unchanged when type and
    // points are the same; false, with nothing cached, when GSL refuses to build it.
    bool SetSplineData(const gsl_interp_type* type, std::size_t count, std::unique_ptr<double[]>&& x,
                       std::unique_ptr<double[]>&& y);

    // The current line style to red, width 2; the marker style to shape 21, size 8. Creates
    // them when missing (they stay null only when memory ran out).
    void ResetStyles();
    // Stores the five values; a negative float width stores the integer width instead.
    static void SetStyle(CCurveStyle& style, platform::COLORREF line, platform::COLORREF fill, int penStyle,
                         int width, float floatWidth);
    // Empties the spline cache.
    void FreeSplineData();

    // The state below is the current request's and survives into the next one where the plug-in
    // says so; `clear` puts it back to the defaults.
    CPlotChartCtrl* m_pChart = nullptr;  // owned; see DeleteChart
    std::unique_ptr<CCurveStyle> m_pLineStyle;
    std::unique_ptr<CCurveStyle> m_pMarkerStyle;

    double m_dXUnitKorrFactor = 0.0;
    double m_dYUnitKorrFactor = 0.0;
    double m_dXScaleFactor = 0.0;
    double m_dYScaleFactor = 0.0;
    int m_nScaleType = 1;
    bool m_bGridHidden = false;
    bool m_bGridOnTop = true;
    int m_nPicWidth = 800;
    int m_nPicHeight = 600;
    int m_nLeftMargin = 5;
    int m_nRightMargin = 34;
    int m_nTopMargin = 20;
    int m_nBottomMargin = 30;
    double m_dChartMinX = 0.0;
    double m_dChartMaxX = 0.0;
    double m_dChartMinY = 0.0;
    double m_dChartMaxY = 0.0;
    double m_dLineWidthFactor = 1.0;
    double m_dLineWidthMin = 1.0;
    double m_dFontSizeFactor = 1.0;
    int m_nFontSizeText = 0;
    std::string m_strFontNameText;

    platform::FontHandle m_fontText;

    // Every text read from the data tree lands here; `m_nTextBufferSize` (one less than the
    // buffer, leaving room for the NUL) is what the host is told. Null and 0 until `init`.
    std::unique_ptr<char[]> m_pTextBuffer;
    int m_nTextBufferSize = 0;

    const gsl_interp_type* m_pInterpType = nullptr;  // a GSL constant, not owned
    GslAccelPtr m_pAccel;
    GslSplinePtr m_pSpline;
    std::size_t m_nSplinePoints = 0;
    std::unique_ptr<double[]> m_pSplineX;
    std::unique_ptr<double[]> m_pSplineY;

private:
    // Only `release` destroys the object.
    ~tulvar_plugin();

    // The steps of "plotImage" between its guards.
    void RunPlotRequest(host_ptr<ivalue>* result, host_ptr<ivalue>* arguments);
    // Creates the chart on first use and sizes its window to the picture; a chart that already
    // existed is reset.
    void PrepareChart();
    // Writes the plot rectangle, margins and ranges back.
    void WriteChartResults(const std::string& prefix);

    // Getters on the data tree; false (target untouched) when absent or of another kind.
    bool ReadBool(const std::string& path, bool& out);
    bool ReadInt(const std::string& path, int& out);
    bool ReadDouble(const std::string& path, double& out);
    // The text lands in the text buffer.
    bool ReadString(const std::string& path);
    std::string TextBufferString() const;

    // The end of `init` and of "reset": the text buffer when missing, then the styles.
    void PrepareForPlotting();
    // Destroys the chart control and leaves `m_pChart` null; the one place that owns that job.
    void DeleteChart();
};

}  // namespace BNB_PLUGIN
