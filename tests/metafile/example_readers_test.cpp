// Every example description rendered by tulvar-plot through the real plug-in in every metafile
// format, and each file opened by an independent reader; and tulvar-metafile as a person runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <fstream>
#include <sstream>
#include <variant>

#include <nlohmann/json.hpp>

#include "chart/plot_chart_ctrl.h"
#include "chart/widen_text.h"
#include "platform/metafile/wmf_converter.h"
#include "platform/metafile_reader/metafile_parser.h"
#include "tests/encoders/image_decoders.h"
#include "tests/metafile/metafile_test_support.h"

namespace {

namespace fs = std::filesystem;
namespace reader = platform::metafile_reader;
using nlohmann::json;
using platform::metafile::testing::ReadFile;
using platform::metafile::testing::ReadText;
using platform::metafile::testing::TempDir;
using platform::metafile::testing::U16;
using platform::metafile::testing::U32;
using platform::metafile::testing::WriteFile;

// Quotes a word for the shell. Nothing can be escaped inside single quotes, so an apostrophe ends
// the quoting, adds an escaped quote and starts the quoting again: it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The result of one run. A status of -1 can't be confused with an exit code, which lies between 0
// and 255.
struct Outcome {
    int status = -1;
    std::string out;
};

// Runs a program with its standard output kept and its errors dropped.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& outFile) {
    // The program and its arguments are quoted one by one, so paths with spaces and an argument
    // such as "emf+" reach the program unchanged, while the redirections added below stay outside
    // the quotes and are acted on by the shell.
    std::string command = Quote(program);
    for (const std::string& a : arguments) command.append(" ").append(Quote(a));
    command.append(" >").append(Quote(outFile)).append(" 2>/dev/null");
    const int status = std::system(command.c_str());
    // The output file is read after std::system has returned, when the program has finished
    // writing. A status that does not come from a normal exit becomes -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(outFile)};
}

// The stems of the .json files in the examples folder. A directory iterator gives its entries in
// no fixed order, so they are sorted to keep the order of the tests the same on every machine.
std::vector<std::string> Examples() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(TULVAR_EXAMPLES_DIR))
        if (entry.path().extension() == ".json") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Parses with exceptions off: a missing or malformed file gives a discarded value, which the
// caller must test with is_discarded() before using it.
json ReadJson(const std::string& path) {
    std::ifstream in(path);
    return json::parse(in, nullptr, false);
}

// The texts every picture of the description holds: the tick labels at both ends of both axes
// (formatted as the chart formats them, from the ranges the request wrote back) and the titles.
std::vector<std::string> SureTexts(const json& description, const json& tree) {
    // This chart is never drawn. It only lends its tick label formatting, set up from the
    // description below, so that the expected labels come from the chart's own code and not from a
    // copy of it.
    CPlotChartCtrl chart;
    // A key that is missing or holds something other than a string counts as not given, and the
    // fallback is used.
    const auto text = [&](const char* key, const char* fallback) {
        return description.contains(key) && description[key].is_string() ? description[key].get<std::string>()
                                                                         : std::string(fallback);
    };
    const auto number = [&](const json& from, const char* key, double fallback) {
        return from.contains(key) && from[key].is_number() ? from[key].get<double>() : fallback;
    };
    chart.SetXFormat(text("X_FORMAT", "%.12g").c_str());
    chart.SetYFormat(text("Y_FORMAT", "%.12g").c_str());
    // The label factor is the inverse of the scale factor in the description: an X_SCALE_FACTOR of
    // 1000 gives a label factor of 0.001, and a missing one gives 1.
    chart.m_dXLabelFactor = 1.0 / number(description, "X_SCALE_FACTOR", 1.0);
    chart.m_dYLabelFactor = 1.0 / number(description, "Y_SCALE_FACTOR", 1.0);
    std::vector<std::string> texts;
    // The ends of the axes are taken from the tree written by the run, not from the description. A
    // key the tree lacks adds no text to look for.
    for (const char* key : {"CHART_MIN_X", "CHART_MAX_X"})
        if (tree.contains(key)) texts.push_back(chart.FormatTickLabel(AXIS_X, tree[key].get<double>()));
    for (const char* key : {"CHART_MIN_Y", "CHART_MAX_Y"})
        if (tree.contains(key)) texts.push_back(chart.FormatTickLabel(AXIS_Y, tree[key].get<double>()));
    // Empty titles are left out, since an empty string is found in any text and would check
    // nothing.
    for (const char* key : {"LABEL_X", "LABEL_Y", "LABEL_Y2"})
        if (const std::string title = text(key, ""); !title.empty()) texts.push_back(title);
    return texts;
}

// wmf2svg writes each character as a text element of its own: their contents in order.
std::string WmfSvgText(const std::string& svg) {
    std::string joined;
    for (size_t end = svg.find("</text>"); end != std::string::npos; end = svg.find("</text>", end + 1)) {
        // Searches back from the closing tag to the nearest '>', which ends the opening tag, so
        // the piece between them is the bare character data. This holds as long as the text
        // element has no elements inside it.
        const size_t start = svg.rfind('>', end - 1);
        if (start == std::string::npos) continue;
        std::string piece = svg.substr(start + 1, end - start - 1);
        // The ampersand must be decoded last. "&amp;lt;" stands for the text "&lt;"; were "&amp;"
        // replaced first, the result would be taken for an entity and decoded a second time to
        // "<".
        for (const auto& [entity, c] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"},
                                        {"&amp;", "&"}})
            for (size_t at = piece.find(entity); at != std::string::npos; at = piece.find(entity, at + 1))
                piece.replace(at, std::string(entity).size(), c);
        joined += piece;
    }
    return joined;
}

// A bounding box that starts inside out, so that the first point added sets all four sides.
struct Box {
    double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
    void Add(double x, double y) {
        left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
    }
    // An empty box has a negative width and a negative height, whose product would be a huge
    // positive area. The test makes empty and flat boxes 0, so they never win a comparison for the
    // largest.
    double Area() const { return right > left && bottom > top ? (right - left) * (bottom - top) : 0; }
};

// The box of the "x,y" pairs (or "M x,y L ..." path steps) in an attribute's text.
Box PointsBox(const std::string& text) {
    // Tries to read a number at each position and moves on by one character unless a comma follows
    // it directly. "M 0,0 L 320,200" skips the letters, adds (0, 0) and (320, 200), and gives a
    // box from 0 to 320 across and 0 to 200 down.
    Box box;
    const char* p = text.c_str();
    while (*p) {
        char* end = nullptr;
        const double x = std::strtod(p, &end);
        if (end == p || *end != ',') {
            ++p;
            continue;
        }
        // If no number follows the comma, strtod returns 0 and leaves end just after the comma, so
        // the scan still moves forward.
        const double y = std::strtod(end + 1, &end);
        box.Add(x, y);
        p = end;
    }
    return box;
}

std::string Attribute(const std::string& element, const std::string& name) {
    // The leading space makes the whole name match: a search for "d" must not stop at the end of
    // id="...". The attribute therefore has to follow a space and use double quotes.
    const std::string key = " " + name + "=\"";
    const size_t at = element.find(key);
    if (at == std::string::npos) return {};
    const size_t start = at + key.size();
    return element.substr(start, element.find('"', start) - start);
}

// A length from the root element's opening tag. atof reads the leading number and ignores a unit,
// so "320px" gives 320; a missing tag or attribute gives 0, which the caller has to reject.
double SvgLength(const std::string& svg, const char* name) {
    const size_t at = svg.find("<svg");
    return at == std::string::npos ? 0 : std::atof(Attribute(svg.substr(at, svg.find('>', at) - at), name).c_str());
}

// Each element the document draws, as its opening tag.
std::vector<std::string> DrawnElements(const std::string& svg) {
    std::vector<std::string> elements;
    for (size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1)) {
        const size_t end = svg.find('>', at);
        if (end == std::string::npos) break;
        const std::string tag = svg.substr(at, end - at + 1);
        // The path inside a clip path is a clipping shape and not something drawn, so the scan
        // jumps to the closing tag. Counted as drawn, it would be reported as an unclipped
        // element.
        if (tag.starts_with("<clipPath")) {
            at = svg.find("</clipPath>", at);
            if (at == std::string::npos) break;
            continue;
        }
        // White space must follow the name, so that a longer name with the same beginning, such as
        // "<textPath", is not taken for "<text".
        for (const char* kind : {"<path", "<polyline", "<polygon", "<ellipse", "<rect", "<text", "<image"})
            if (tag.starts_with(kind) && std::isspace(static_cast<unsigned char>(tag[std::strlen(kind)])))
                elements.push_back(tag);
    }
    return elements;
}

// emf2svg keeps a file's clip as a clip path: every element drawn must be clipped to the picture,
// so nothing the chart drew beyond its edges shows.
void ExpectClippedToThePicture(const std::string& svg, int width, int height) {
    // Clip boxes by id, each taken from the first path after the opening clipPath tag. The
    // elements drawn refer to them by that id.
    std::map<std::string, Box> clips;
    for (size_t at = svg.find("<clipPath"); at != std::string::npos; at = svg.find("<clipPath", at + 1)) {
        const std::string id = Attribute(svg.substr(at, svg.find('>', at) - at), "id");
        const size_t path = svg.find("<path", at);
        if (path == std::string::npos) break;
        clips[id] = PointsBox(Attribute(svg.substr(path, svg.find('>', path) - path), "d"));
    }
    int unclipped = 0;
    const std::vector<std::string> elements = DrawnElements(svg);
    // With no elements the loop below would check nothing and the test would pass on an empty
    // picture.
    ASSERT_FALSE(elements.empty());
    for (const std::string& element : elements) {
        const std::string url = Attribute(element, "clip-path");
        // Takes the id out of the reference: "url(#clip1)" has 11 characters, and the 5 from
        // position 5 on are "clip1".
        const std::string id = url.starts_with("url(#") ? url.substr(5, url.size() - 6) : std::string();
        const auto clip = clips.find(id);
        // An element without a clip, or with one that was not found, is counted and not reported
        // on its own, so a file without clipping gives one failure with totals.
        if (clip == clips.end()) {
            ++unclipped;
            continue;
        }
        EXPECT_EQ(clip->second.left, 0);
        EXPECT_EQ(clip->second.top, 0);
        EXPECT_EQ(clip->second.right, width);
        EXPECT_EQ(clip->second.bottom, height);
    }
    EXPECT_EQ(unclipped, 0) << "of " << elements.size() << " elements";
}

// wmf2svg fits its view to what the file draws. The chart's background is the largest polygon:
// it must fill the view, or something drawn beyond the picture has shrunk the chart.
void ExpectBackgroundFillsTheView(const std::string& svg) {
    Box background;
    for (const std::string& element : DrawnElements(svg)) {
        if (!element.starts_with("<polygon")) continue;
        const Box box = PointsBox(Attribute(element, "points"));
        // Elements whose points cannot be read have area 0 and never replace the box found so far.
        if (box.Area() > background.Area()) background = box;
    }
    const double width = SvgLength(svg, "width"), height = SvgLength(svg, "height");
    ASSERT_GT(width, 0);
    ASSERT_GT(height, 0);
    // libwmf places text by metrics of its own, which may reach a little beyond the picture.
    const double slack = 0.02;
    // In a view 800 wide the left side may start at up to 16 and the right side must reach at
    // least 784.
    EXPECT_LE(background.left, slack * width);
    EXPECT_LE(background.top, slack * height);
    EXPECT_GE(background.right, (1 - slack) * width);
    EXPECT_GE(background.bottom, (1 - slack) * height);
}

// Two of the formats share the extension .emf, so the format name, not the extension, decides
// which checks apply.
struct FormatCase {
    const char* format;
    const char* extension;
};
const FormatCase kFormats[] = {{"emf", ".emf"}, {"emf+", ".emf"}, {"wmf", ".wmf"}};

// The parameter is the stem of an example's file name, as Examples() returns it.
class ExampleInReaders : public ::testing::TestWithParam<std::string> {};

TEST_P(ExampleInReaders, EveryMetafileFormatOpensInAnIndependentReader) {
    ASSERT_TRUE(fs::exists(TULVAR_EMF2SVG)) << "emf2svg-conv is needed";
    ASSERT_TRUE(fs::exists(TULVAR_WMF2SVG)) << "wmf2svg is needed";
    const std::string description = std::string(TULVAR_EXAMPLES_DIR) + "/" + GetParam() + ".json";
    const json given = ReadJson(description);
    ASSERT_FALSE(given.is_discarded());
    TempDir dir;
    for (const FormatCase& f : kFormats) {
        SCOPED_TRACE(f.format);
        const std::string base = dir / "chart";
        const Outcome plot = RunProgram(TULVAR_PLOT_PATH, {description, "-o", base, "--format", f.format, "--tree-out",
                                                    dir / "tree.json"},
                                 dir / "plot.txt");
        ASSERT_EQ(plot.status, 0);
        const std::string path = base + f.extension;
        EXPECT_EQ(plot.out, path + "\n");
        const json tree = ReadJson(dir / "tree.json");
        ASSERT_FALSE(tree.is_discarded());
        const std::vector<std::string> texts = SureTexts(given, tree);
        const std::vector<uint8_t> bytes = ReadFile(path);
        ASSERT_FALSE(bytes.empty());
        if (std::string(f.format) == "wmf") {
            ASSERT_GE(bytes.size(), 22u);
            EXPECT_EQ(U32(bytes, 0), 0x9AC6CDD7u);
            uint16_t checksum = 0;
            // The checksum is the exclusive or of the ten 16-bit words in bytes 0 to 19, and is
            // stored in the word right after them, at offset 20.
            for (size_t i = 0; i < 20; i += 2) checksum ^= U16(bytes, i);
            EXPECT_EQ(U16(bytes, 20), checksum) << "placeable header checksum";
            // This relies on the removal at the end of each pass: the EMF formats run earlier with
            // the same base name, and a file left from them would fail the check.
            EXPECT_FALSE(fs::exists(base + ".emf"));
            const Outcome svg = RunProgram(TULVAR_WMF2SVG, {path}, dir / "wmf.svg");
            ASSERT_EQ(svg.status, 0);
            // The file's text is in Windows-1252, and so are the converter's characters.
            const std::string shown = WmfSvgText(svg.out);
            for (const std::string& text : texts)
                EXPECT_NE(shown.find(platform::ToWindows1252(WidenText(text))), std::string::npos) << text;
            ExpectBackgroundFillsTheView(svg.out);
        } else {
            auto parsed = reader::ParseMetafile(bytes);
            // An unsuccessful parse holds its error message as the string alternative. The message
            // is read only when the assertion fails, so std::get does not throw on success.
            ASSERT_TRUE(std::holds_alternative<reader::ParsedMetafile>(parsed)) << std::get<std::string>(parsed);
            EXPECT_EQ(std::get<reader::ParsedMetafile>(parsed).hasEmfPlus, std::string(f.format) == "emf+");
            // This converter writes the picture to the file given with -o, so its standard output
            // goes to a file of its own and the SVG is read separately below.
            const Outcome svg = RunProgram(TULVAR_EMF2SVG, {"-i", path, "-o", dir / "emf.svg"}, dir / "emf2svg.txt");
            ASSERT_EQ(svg.status, 0);
            const std::string shown = ReadText(dir / "emf.svg");
            for (const std::string& text : texts) EXPECT_NE(shown.find(text), std::string::npos) << text;
            // The header's bounds are inclusive: the picture is one pixel wider and higher.
            const int width = platform::metafile::testing::I32(bytes, 16) + 1;
            const int height = platform::metafile::testing::I32(bytes, 20) + 1;
            ExpectClippedToThePicture(shown, width, height);
        }
        // The next pass may use the same path. Without the removal, a run that wrote nothing could
        // pass on the file of the format before it.
        fs::remove(path);
    }
}

// The stem is used as the test's name unchanged. GoogleTest accepts only letters, digits and
// underscores there, so an example's file name must keep to them.
INSTANTIATE_TEST_SUITE_P(Examples, ExampleInReaders, ::testing::ValuesIn(Examples()),
                         [](const auto& info) { return info.param; });

// tulvar-metafile on a chart's EMF+ file: the dump names the records, play writes the picture.
TEST(MetafileTool, DumpsAndPlaysAChartAndRefusesWhatItCannotDo) {
    TempDir dir;
    const std::string base = dir / "chart";
    ASSERT_EQ(RunProgram(TULVAR_PLOT_PATH,
                  {std::string(TULVAR_EXAMPLES_DIR) + "/characteristic.json", "-o", base, "--format", "emf+"},
                  dir / "plot.txt")
                  .status,
              0);
    const std::string emf = base + ".emf";
    const Outcome dump = RunProgram(TULVAR_METAFILE_TOOL, {"dump", emf}, dir / "dump.txt");
    EXPECT_EQ(dump.status, 0);
    for (const char* name : {"EMR_HEADER", "EmfPlusHeader", "EmfPlusGetDC", "EmfPlusDrawString", "EMR_EOF"})
        EXPECT_NE(dump.out.find(name), std::string::npos) << name;

    // Options added to the play command and the size the PNG must then have. Without options this
    // chart has to come out at 800 by 600.
    struct PlayCase {
        std::vector<std::string> extra;
        int width, height;
    };
    for (const PlayCase& c : {PlayCase{{}, 800, 600}, PlayCase{{"--size", "400x300"}, 400, 300}}) {
        std::vector<std::string> arguments = {"play", emf, dir / "played.png"};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        ASSERT_EQ(RunProgram(TULVAR_METAFILE_TOOL, arguments, dir / "play.txt").status, 0);
        const auto picture = tulvar_test::DecodePng(dir / "played.png");
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, c.width);
        EXPECT_EQ(picture->height, c.height);
        // The same relative point is probed at both sizes, (400, 150) and (200, 75), so the
        // smaller picture must be scaled and not cut off.
        EXPECT_EQ(picture->At(c.width / 2, c.height / 4), 0xFFFFFFu) << "the chart's white background";
    }

    // The expected statuses fall into two groups: 1 for a command line that is wrong, 2 for a
    // valid one whose file cannot be read or written.
    struct Refused {
        std::vector<std::string> arguments;
        int status;
    };
    // The file exists and can be read, but its content is one repeated byte, so the refusal has to
    // come from parsing it.
    ASSERT_TRUE(WriteFile(dir / "junk.emf", std::vector<uint8_t>(64, 0x41)));
    const Refused refused[] = {{{}, 1},
                               {{"show", emf}, 1},
                               {{"dump"}, 1},
                               {{"play", emf}, 1},
                               {{"play", emf, dir / "x.png", "--size", "0x10"}, 1},
                               {{"play", emf, dir / "x.png", "--size", "100"}, 1},
                               {{"play", emf, dir / "x.png", "--colour"}, 1},
                               {{"dump", dir / "missing.emf"}, 2},
                               {{"dump", dir / "junk.emf"}, 2},
                               {{"play", emf, dir / "missing/x.png"}, 2}};
    for (const Refused& r : refused) {
        std::string shown;
        for (const std::string& a : r.arguments) shown += " " + a;
        EXPECT_EQ(RunProgram(TULVAR_METAFILE_TOOL, r.arguments, dir / "refused.txt").status, r.status) << shown;
    }
    // The command lines that name this file have a bad size or an unknown option, so they must be
    // refused before any output is created.
    EXPECT_FALSE(fs::exists(dir / "x.png"));
}

}  // namespace
