// What the curve-reader tests share: a plug-in with a chart and unit factors, point lists in
// JSON and the "INTERPOL_DATA" items read back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "chart/plot_chart_ctrl.h"
#include "elements/point_elements.h"
#include "request_harness.h"

namespace curve_test {

using namespace request_test;
using nlohmann::json;

inline json Points(const std::vector<std::pair<double, double>>& points) {
    json list = json::array();
    for (const auto& [x, y] : points) list.push_back({{"X", x}, {"Y", y}});
    return list;
}

inline std::vector<CPlotPoint> ToPoints(const std::vector<std::pair<double, double>>& points) {
    std::vector<CPlotPoint> list;
    for (const auto& [x, y] : points) list.push_back({x, y});
    return list;
}

// The readers run on a chart of their own, with the chart-wide factors at 1 and the picture
// 800 pixels wide.
class CurveReaderTest : public testing::Test {
protected:
    void SetUp() override {
        p().m_pChart = new CPlotChartCtrl();  // owned by the plug-in from here on
        p().m_dXUnitKorrFactor = p().m_dYUnitKorrFactor = 1.0;
        p().m_dXScaleFactor = p().m_dYScaleFactor = 1.0;
        p().m_nPicWidth = 800;
    }
    tulvar_plugin& p() { return *harness.plugin; }
    CPlotChartCtrl& chart() { return *p().m_pChart; }
    bool Has(const std::string& path) { return harness.At(path) != nullptr; }

    // The items of an "INTERPOL_DATA" array as points.
    std::vector<CPlotPoint> Interpolated(const std::string& blockPath) {
        std::vector<CPlotPoint> list;
        const json* items = harness.At(blockPath + ".INTERPOL_DATA");
        if (items == nullptr) return list;
        for (const json& item : *items) list.push_back({item.at("X").get<double>(), item.at("Y").get<double>()});
        return list;
    }

    RequestHarness harness;
};

}  // namespace curve_test
