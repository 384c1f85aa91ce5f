// Requests that ask for a great deal of work, through tulvar-plot as a user runs them: each must
// finish well inside its CTest timeout (work that grows faster than its input would not) and still
// draw what it asks for; a picture too large for the pixel limit is refused without a file.
// bench/hostile_inputs.py makes the same kinds of request at full size for timing.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/encoders/image_decoders.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The same numbers in [0, 1) on every run.
class Sequence {
public:
    double Next() {
        m_state = (m_state * 1103515245u + 12345u) & 0x7FFFFFFFu;
        return m_state / 2147483648.0;
    }

private:
    uint64_t m_state = 12345;
};

json Frame(int width = 800, int height = 600) {
    return json{{"PIC_WIDTH", width}, {"PIC_HEIGHT", height}, {"IMAGE_FORMAT", "png"}, {"X_FORMAT", "%.0f"},
                {"Y_FORMAT", "%.0f"}, {"BACKGROUND", {{"R_BKG", 255}, {"G_BKG", 255}, {"B_BKG", 255}}},
                {"CHART_MIN_X", 0}, {"CHART_MIN_Y", 0}, {"CHART_MAX_Y", 100}};
}

// A zig-zag over x = 0 .. n-1: every point jumps between the lower and the upper half.
json ZigZag(int n, double amplitude, double lift = 0) {
    Sequence random;
    json data = json::array();
    for (int i = 0; i < n; ++i) data.push_back({{"X", i}, {"Y", lift + (0.5 * (i % 2) + 0.5 * random.Next()) * amplitude}});
    return data;
}

json Bars(int n) {
    Sequence random;
    json data = json::array();
    for (int i = 0; i < n; ++i) data.push_back({{"X", i}, {"Y", 1 + 99 * random.Next()}});
    json d = Frame();
    d["BAR_DATA"] = json::array({{{"R", 90}, {"G", 140}, {"B", 60}, {"R_BKG", 170}, {"G_BKG", 215}, {"B_BKG", 140},
                                  {"DATA", data}}});
    return d;
}

json Stars(int n) {
    Sequence random;
    json data = json::array();
    for (int i = 0; i < n; ++i) data.push_back({{"X", 100 * random.Next()}, {"Y", 100 * random.Next()}});
    json d = Frame();
    d["CHART_MAX_X"] = 100;
    d["POINTS_DATA"] = json::array({{{"STYLE", "STAR"}, {"R", 220}, {"G", 110}, {"B", 0}, {"WIDTH", 300}, {"DATA", data}}});
    return d;
}

json Texts(int n) {
    Sequence random;
    json data = json::array();
    for (int i = 0; i < n; ++i)
        data.push_back({{"X", 100 * random.Next()}, {"Y", 100 * random.Next()}, {"TEXT", "label " + std::to_string(i)}});
    json d = Frame();
    d["CHART_MAX_X"] = 100;
    // Texts have no extents of their own: a hidden curve gives the axes their range.
    d["DATA"] = json::array({{{"HIDDEN", true}, {"DATA", json::array({{{"X", 0}, {"Y", 0}}, {{"X", 100}, {"Y", 100}}})}}});
    d["TEXT_DATA"] = json::array({{{"R", 0}, {"G", 80}, {"B", 170}, {"FONTSIZE", 10}, {"DATA", data}}});
    return d;
}

json Huge(int width, int height) {
    json d = Frame(width, height);
    d["DATA"] = json::array({{{"R", 0}, {"G", 80}, {"B", 170}, {"WIDTH", 3},
                              {"DATA", json::array({{{"X", 0}, {"Y", 0}}, {{"X", 50}, {"Y", 80}}})}}});
    return d;
}

json Curve(int n) {
    json d = Frame();
    d["DATA"] = json::array({{{"R", 0}, {"G", 80}, {"B", 170}, {"DATA", ZigZag(n, 100)}}});
    return d;
}

json WideCurve(int n) {
    json d = Frame();
    d["DATA"] = json::array({{{"R", 0}, {"G", 80}, {"B", 170}, {"WIDTH", 2}, {"DATA", ZigZag(n, 100)}}});
    return d;
}

json DashedCurve(int n, int width = 8000) {
    json d = Frame(width, 600);
    d["DATA"] = json::array({{{"R", 0}, {"G", 80}, {"B", 170}, {"WIDTH", 3}, {"PEN_STYLE", 1}, {"DATA", ZigZag(n, 100)}}});
    return d;
}

// With `hiddenCurves`, only the area is drawn, so that it shows even where the curves would
// cover every pixel of their columns; hidden curves give no extents, so the x range is given.
json AreaBetweenCurves(int n, bool hiddenCurves = false) {
    json d = Frame();
    if (hiddenCurves) d["CHART_MAX_X"] = n;
    d["DATA"] = json::array({{{"PLOT_ID", "20_DEFAULT_LOW"}, {"R", 0}, {"G", 80}, {"B", 170}, {"HIDDEN", hiddenCurves},
                              {"DATA", ZigZag(n, 50)}},
                             {{"PLOT_ID", "20_DEFAULT_HIGH"}, {"R", 190}, {"G", 50}, {"B", 30}, {"HIDDEN", hiddenCurves},
                              {"DATA", ZigZag(n, 50, 50)}}});
    d["FLAECHEN_DATA"] = json::array({{{"R", 190}, {"G", 225}, {"B", 250},
                                       {"DATA", json::array({{{"PLOT_ID", "20_DEFAULT_LOW"}, {"DESC", false}},
                                                             {{"PLOT_ID", "20_DEFAULT_HIGH"}, {"DESC", true}}})}}});
    return d;
}

json TinyTickStep() {
    json d = Frame();
    d["CHART_MAX_X"] = 10;
    d["CHART_STEP_X"] = 1e-5;
    d["X_FORMAT"] = "%.5f";
    d["GRID"] = {{"R", 200}, {"G", 0}, {"B", 0}};
    return d;
}

// The share of the picture's pixels that have exactly `color` (0xRRGGBB).
double Share(const tulvar_test::DecodedImage& image, uint32_t color, int left = 0) {
    size_t n = 0, all = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = left; x < image.width; ++x, ++all) n += image.At(x, y) == color;
    return all == 0 ? 0 : static_cast<double>(n) / all;
}

struct HostileCase {
    const char* name;
    std::function<json()> description;
    int exitStatus;  // 0 drawn, 2 refused
    uint32_t color;  // drawn in this colour (0xRRGGBB) ...
    double share;    // ... on at least this share of the picture
    int fromColumn;  // counting from this column on
    const char* format = "png";  // a pdf is looked at as poppler draws it at 96 dpi
    friend void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }
};

class HostileRequests : public testing::TestWithParam<HostileCase> {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("tulvar_hostile_" + std::to_string(getpid()) + "_" + GetParam().name);
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    fs::path folder;
};

TEST_P(HostileRequests, FinishInTimeAndDrawWhatTheyAskFor) {
    const HostileCase& c = GetParam();
    const fs::path description = folder / "request.json";
    std::ofstream(description) << c.description().dump();
    const fs::path base = folder / "picture";
    const std::string command = std::string("'") + TULVAR_PLOT_PATH + "' '" + description.string() + "' --format " +
                                c.format + " -o '" + base.string() + "' >'" + (folder / "out.txt").string() + "' 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), c.exitStatus);
    const fs::path written = folder / (std::string("picture.") + c.format);
    if (c.exitStatus != 0) {
        EXPECT_FALSE(fs::exists(written));
        return;
    }
    fs::path picture = written;
    if (std::string(c.format) == "pdf") {
        const std::string draw = "pdftoppm -r 96 -png -singlefile '" + written.string() + "' '" + (folder / "page").string() + "'";
        ASSERT_EQ(std::system(draw.c_str()), 0);
        picture = folder / "page.png";
    }
    const auto image = tulvar_test::DecodePng(picture.string());
    ASSERT_TRUE(image.has_value());
    EXPECT_GE(Share(*image, c.color, c.fromColumn), c.share);
}

// Sizes that finish in seconds under the sanitizers, far beyond what a user would ask for.
INSTANTIATE_TEST_SUITE_P(
    Inputs, HostileRequests,
    testing::Values(
        // Bars of the default width (5 % of the picture) overlap by thousands; their outlines
        // cover the fill.
        HostileCase{"bars", [] { return Bars(100000); }, 0, 0x5A8C3C, 0.3, 0},
        // Star markers far wider than the plot.
        HostileCase{"starMarkers", [] { return Stars(200000); }, 0, 0xDC6E00, 0.3, 0},
        HostileCase{"texts", [] { return Texts(30000); }, 0, 0x0050AA, 0.01, 0},
        // 4 bytes a pixel over 1 GiB: refused before the pixels are made.
        HostileCase{"hugePicture", [] { return Huge(32767, 32767); }, 2, 0, 0, 0},
        HostileCase{"pictureJustOverThePixelLimit", [] { return Huge(16385, 16384); }, 2, 0, 0, 0},
        HostileCase{"defaultCurve", [] { return Curve(20000); }, 0, 0x0050AA, 0.05, 0},
        HostileCase{"dashedCurve", [] { return DashedCurve(20000); }, 0, 0x0050AA, 0.05, 0},
        // A narrower page, so that the reader drawing it for the check, not the export, sets the time.
        HostileCase{"denseDashedCurveToPdf", [] { return DashedCurve(300000, 2000); }, 0, 0x0050AA, 0.3, 0, "pdf"},
        HostileCase{"areaBetweenCurves", [] { return AreaBetweenCurves(20000); }, 0, 0xBEE1FA, 0.01, 0},
        // Curves and an area far denser than the pixels, each column crossed hundreds of times.
        HostileCase{"denseDefaultCurve", [] { return Curve(300000); }, 0, 0x0050AA, 0.3, 0},
        HostileCase{"denseWideCurve", [] { return WideCurve(300000); }, 0, 0x0050AA, 0.3, 0},
        HostileCase{"areaBetweenDenseCurves", [] { return AreaBetweenCurves(200000, true); }, 0, 0xBEE1FA, 0.3, 0},
        // Tick values far denser than the pixels.
        HostileCase{"tinyTickStep", [] { return TinyTickStep(); }, 0, 0xC80000, 0.001, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
