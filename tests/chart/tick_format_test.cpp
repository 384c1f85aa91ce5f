#include <clocale>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "chart/plot_chart_ctrl.h"
#include "chart/tick_format.h"

namespace {

struct LabelCase {
    const char* format;
    double value;
    std::string label;
};

const LabelCase kLabelCases[] = {
    {"%#.1f", 2.5, "2.5"},
    {"%#.1f", 2.0, "2.0"},
    {"%.12g", 0.1, "0.1"},
    {"%.3f m", 1.5, "1.500 m"},
    {"%%%g%%", 50, "%50%"},
    {"100%% = %+08.2e", 12345, "100% = +1.23e+04"},
    {"[%-6.1f]", 2.5, "[2.5   ]"},
    {"%a", 1.0, "0x1p+0"},
    {"%g", std::nan(""), "nan"},
    {"%g", -INFINITY, "-inf"},
    {"%.0f", 1e20, "100000000000000000000"},
    {"%s", 1.0, ""},
    {"", 1.0, ""},
};

TEST(FormatTickLabel, FormatsOneDouble) {
    for (const LabelCase& c : kLabelCases)
        EXPECT_EQ(FormatTickLabel(c.format, c.value), c.label) << c.format;
}

TEST(FormatTickLabel, HugeWidthsAndPrecisionsAreCut) {
    const char* formats[] = {"%100000f", "%#.100000f", "%-100000.100000e",
                             "%99999999999999999999.99999999999999999999g",
                             "prefix %099999999f suffix"};
    EXPECT_EQ(FormatTickLabel("%.0f", 1e308).size(), static_cast<size_t>(kMaxTickLabelLength));
    for (const char* format : formats) {
        const std::string label = FormatTickLabel(format, 2.5);
        EXPECT_EQ(label.size(), static_cast<size_t>(kMaxTickLabelLength)) << format;
    }
    EXPECT_EQ(FormatTickLabel("%.100000f", 2.5).substr(0, 8), "2.500000");
    // A long literal text is cut at a character boundary, never inside one.
    std::string umlauts;
    for (int i = 0; i < 200; ++i) umlauts += "\xC3\xA4";
    const std::string cut = FormatTickLabel(("x" + umlauts + "%g").c_str(), 1);
    EXPECT_EQ(cut.size(), static_cast<size_t>(kMaxTickLabelLength - 1));
}

TEST(FormatTickLabel, ChartAppliesTheLabelFactorOfTheAxis) {
    CPlotChartCtrl chart;
    chart.m_dXLabelFactor = 0.5;
    chart.m_dYLabelFactor = 100;
    chart.SetYFormat("%.0f%%");
    EXPECT_EQ(chart.FormatTickLabel(AXIS_X, 10), "5.0");
    EXPECT_EQ(chart.FormatTickLabel(AXIS_Y, 0.25), "25%");
    EXPECT_EQ(chart.FormatTickLabel(AXIS_Y2, 0.5), "50%");
}

TEST(FormatTickLabel, DecimalPointWhateverTheLocale) {
    const char* commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"};
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const char* found = nullptr;
    for (const char* name : commaLocales)
        if (std::setlocale(LC_ALL, name) != nullptr) { found = name; break; }
    if (found == nullptr) GTEST_SKIP() << "no locale with a decimal comma installed";
    EXPECT_EQ(FormatTickLabel("%#.1f", 2.5), "2.5");
    EXPECT_EQ(FormatTickLabel("%.12g", 1234.5), "1234.5");
    std::setlocale(LC_ALL, previous.c_str());
}

}  // namespace
