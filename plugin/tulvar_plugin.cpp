/*
 * Takes the plotting plug-in through its life in the host. `init` and "reset" both run `clear`,
 * which drops the chart, styles, text buffer and spline and restores the defaults, and then
 * PrepareForPlotting, which makes buffer and styles anew; `exit` and the destructor clear without
 * that second step. "plotImage" hands over to RunPlotRequest behind a catch-all, so an exception
 * ends as a cleared result. Picture size, margins and text font settings stay in the object
 * between requests until `clear` resets them.
 */
#include "plugin/tulvar_plugin.h"

#include <gsl/gsl_errno.h>

#include <cstring>
#include <new>

namespace BNB_PLUGIN {
namespace {

// GSL reports failures through its status codes; its default handler would end the process.
void IgnoreGslError(const char*, const char*, int, int) {}

}  // namespace

tulvar_plugin::~tulvar_plugin() {
    tulvar_plugin::clear();
    // `clear` does not touch the font handle, so it is released here.
    m_fontText.reset();
    m_strFontNameText = std::string();
}

void tulvar_plugin::release(int) { delete this; }

void tulvar_plugin::init() {
    gsl_set_error_handler(&IgnoreGslError);
    clear();
    PrepareForPlotting();
}

// The text buffer and styles stay null until `init` or "reset" makes them again.
void tulvar_plugin::exit() { clear(); }

void tulvar_plugin::clear() {
    DeleteChart();
    m_pLineStyle.reset();
    m_pMarkerStyle.reset();
    m_pTextBuffer.reset();
    m_nTextBufferSize = 0;

    // ReadChartSettings replaces these four zeros with 1.0 before it reads their keys.
    m_dXUnitKorrFactor = 0.0;
    m_dYUnitKorrFactor = 0.0;
    m_dXScaleFactor = 0.0;
    m_dYScaleFactor = 0.0;
    m_nScaleType = 1;
    m_bGridHidden = false;
    m_bGridOnTop = true;
    // Picture size and margins are working defaults: a request that omits their keys keeps the
    // values found here.
    m_nPicWidth = 800;
    m_nPicHeight = 600;
    m_nLeftMargin = 5;
    m_nRightMargin = 34;
    m_nTopMargin = 20;
    m_nBottomMargin = 30;
    m_dChartMinX = 0.0;
    m_dChartMaxX = 0.0;
    m_dChartMinY = 0.0;
    m_dChartMaxY = 0.0;
    m_dLineWidthFactor = 1.0;
    m_dLineWidthMin = 1.0;
    m_dFontSizeFactor = 1.0;
    m_nFontSizeText = 0;
    m_strFontNameText.clear();

    FreeSplineData();
}

const char16_t* tulvar_plugin::getPluginVersion(const char16_t*) { return u"2.0 - QM Plotting Plugin"; }

void tulvar_plugin::registerFunctions() {
    try {
        addFunction("reset", 0, new dyn_argsfunctor<tulvar_plugin>(&tulvar_plugin::reset, this),
                    u"forgets what earlier requests left: picture size, margins, text font, chart and spline");
        addFunction("plotImage", 1, new dyn_argsfunctor<tulvar_plugin>(&tulvar_plugin::PlotImage, this),
                    u"draws the plot description under the prefix given as argument 0, writes the file and "
                    u"returns its path");
    } catch (const std::bad_alloc&) {
        // What could not be made is not registered; the host finds no such function.
    }
}

void tulvar_plugin::reset(host_ptr<ivalue>*, host_ptr<ivalue>*) {
    clear();
    PrepareForPlotting();
}

void tulvar_plugin::PlotImage(host_ptr<ivalue>* result, host_ptr<ivalue>* arguments) {
    // Only C++ exceptions end here; a hardware fault takes the fatal path of `call`, since
    // going on after a fault inside an allocation or a drawing call is not safe.
    try {
        RunPlotRequest(result, arguments);
    } catch (...) {
        if (ivalue* value = result->value()) value->clear();
    }
}

void tulvar_plugin::PrepareForPlotting() {
    if (!m_pTextBuffer) {
        // The `()` zero-fills the buffer, so it reads as an empty text at first. Without memory it
        // stays null and the size stays the 0 that `clear` set.
        m_pTextBuffer.reset(new (std::nothrow) char[kTextBufferChars]());
        if (m_pTextBuffer) m_nTextBufferSize = static_cast<int>(kTextBufferChars - 1);
    }
    ResetStyles();
}

void tulvar_plugin::ResetStyles() {
    if (!m_pLineStyle) m_pLineStyle.reset(new (std::nothrow) CCurveStyle());
    if (!m_pMarkerStyle) m_pMarkerStyle.reset(new (std::nothrow) CCurveStyle());
    // Existing styles are overwritten in place, which undoes what an earlier block read into them.
    if (m_pLineStyle) SetStyle(*m_pLineStyle, platform::RGB(255, 0, 0), 0x000000, 0, 2, 2.0f);
    if (m_pMarkerStyle) SetStyle(*m_pMarkerStyle, 0x000000, 0x000000, 21, 8, 8.0f);
}

void tulvar_plugin::SetStyle(CCurveStyle& style, platform::COLORREF line, platform::COLORREF fill, int penStyle,
                             int width, float floatWidth) {
    style.m_crLine = line;
    style.m_crFill = fill;
    style.m_nStyle = penStyle;
    style.m_nWidth = width;
    style.m_fWidth = floatWidth < 0.0f ? static_cast<float>(width) : floatWidth;
}

// `m_pInterpType` keeps its value: it points at a GSL constant, so there is nothing to free.
void tulvar_plugin::FreeSplineData() {
    m_pSpline.reset();
    m_pAccel.reset();
    m_pSplineX.reset();
    m_pSplineY.reset();
    m_nSplinePoints = 0;
}

}  // namespace BNB_PLUGIN
