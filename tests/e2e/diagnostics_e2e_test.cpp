// tulvar-plot explains what the real plug-in could not use of a description, and why no file was
// written; the host's tables of keys and names stay in step with what the readers read.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/description_keys.h"
#include "host/document.h"
#include "host/host_context.h"
#include "host/plugin_loader.h"
#include "host/read_recorder.h"
#include "host/value.h"
#include "host/value_ref.h"
#include "tests/support/command_run.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using test_support::ReadWhole;

// The lines of tulvar-plot's own: a sanitizer build adds its report of suppressions.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("tulvar-plot: ", 0) == 0) lines.push_back(line);
    return lines;
}

class DiagnosticsTest : public testing::Test {
protected:
    using Outcome = test_support::CommandOutcome;

    void SetUp() override {
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        folder = fs::temp_directory_path() / ("tulvar_diagnostics_" + std::to_string(getpid()) + "_" + test->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    Outcome Run(const std::vector<std::string>& arguments) {
        return test_support::RunCommand(TULVAR_PLOT_PATH, arguments, folder);
    }

    fs::path Write(const std::string& name, const std::string& text) {
        const fs::path path = folder / name;
        std::ofstream(path) << text;
        return path;
    }

    fs::path folder;
};

// A default curve that draws: the mistakes below are made around it.
const std::string kCurve = R"("DATA": [{"DATA": [{"X": 0, "Y": 2}, {"X": 5, "Y": 7}, {"X": 10, "Y": 4}]}])";

// Each description is run twice, without and with --strict, and must give the expected warnings
// and the same file name both times; only the status moves, from 0 to 1. The expected texts are
// searched for, not counted, so a case may cause warnings it does not list.
TEST_F(DiagnosticsTest, EachMistakeIsNamedWithWhatWasUsedAndStrictMakesItStatusOne) {
    // Mistakes of one kind are told of once, at the first place, with the rest counted. With "YY"
    // in the points 2, 3 and 6, the message names DATA[2] and adds "and 2 more like it". Two
    // entries in `expected` may be found in one line, as the two for ALIGN can.
    const struct {
        const char* what;
        std::string description;
        std::vector<std::string> expected;  // each in its own line of standard error
    } cases[] = {
        {"misspelt key", "{\"PIC_WIDHT\": 300, " + kCurve + "}",
         {"PIC_WIDHT: not a key of a plot description; did you mean PIC_WIDTH?"}},
        {"key in the wrong case", R"({"Data": [{"DATA": [{"X": 0, "Y": 2}, {"X": 5, "Y": 7}]}]})",
         {"Data: not a key of a plot description; did you mean DATA?", "nothing to draw"}},
        {"misspelt key of a point", R"({"DATA": [{"DATA": [{"X": 0, "Y": 2}, {"X": 5, "YY": 7}, {"X": 6, "YY": 1}]}]})",
         {"DATA[0].DATA[1].YY: not a key of a point of a default-curve block; did you mean Y? (and 1 more like it)"}},
        {"misspelt keys among points that repeat one another",
         R"({"DATA": [{"DATA": [{"X": 0, "Y": 2}, {"X": 1, "Y": 3}, {"X": 2, "YY": 1}, {"X": 3, "YY": 2},
                                {"X": 4, "Y": 1}, {"X": 5, "Y": 0}, {"X": 6, "YY": 5}]}]})",
         {"DATA[0].DATA[2].YY: not a key of a point of a default-curve block; did you mean Y? (and 2 more like it)"}},
        {"key of another container", "{\"INTERPOL_MODE\": \"AKIMA\", " + kCurve + "}",
         {"INTERPOL_MODE: not a key of a plot description; it is a key of a spline block (SPLINE_DATA)"}},
        {"number as a string", "{\"PIC_WIDTH\": \"1200\", " + kCurve + "}",
         {"PIC_WIDTH: \"1200\" is a string, read as a whole number: default 800 used"}},
        {"a point's coordinate as a string",
         R"({"DATA": [{"DATA": [{"X": 0, "Y": 2}, {"X": 5, "Y": "740"}, {"X": 10, "Y": 4}]}]})",
         {"DATA[0].DATA[1].Y: \"740\" is a string, read as a number: the previous point's Y (2) used"}},
        {"the first point's coordinate as a string", R"({"DATA": [{"DATA": [{"X": 0, "Y": "2"}, {"X": 5, "Y": 7}]}]})",
         {"DATA[0].DATA[0].Y: \"2\" is a string, read as a number: the previous point's Y, 0 here, used"}},
        {"a whole number with a fraction", "{\"PIC_HEIGHT\": 400.5, " + kCurve + "}",
         {"PIC_HEIGHT: 400.5 is a number with a fraction, read as a whole number: default 600 used"}},
        {"operating point at null", "{\"PARABEL\": {\"X\": null, \"Y\": 3}, " + kCurve + "}",
         {"PARABEL.X: null, read as a number: 0 used: no operating point drawn"}},
        {"a flag as a number", "{\"GRID\": {\"HIDDEN\": 1}, " + kCurve + "}",
         {"GRID.HIDDEN: 1 is a number, read as true or false: shown"}},
        {"blocks as an object", R"({"DATA": {"DATA": []}})", {"DATA: an object, read as an array: no default curves drawn"}},
        {"a group as a number", "{\"GRID\": 5, " + kCurve + "}",
         {"GRID: 5 is a number, but GRID is a group of keys (an object); ignored"}},
        {"a block as an array", "{\"BAR_DATA\": [[10, 6]], " + kCurve + "}",
         {"BAR_DATA[0]: an array, but a bar block (BAR_DATA) is an object of keys; ignored"}},
        {"unknown interpolation mode",
         R"({"SPLINE_DATA": [{"INTERPOL_MODE": "SPLNE", "DATA": [{"X": 0, "Y": 2}, {"X": 5, "Y": 7}, {"X": 10, "Y": 4}]}]})",
         {"SPLINE_DATA[0].INTERPOL_MODE: \"SPLNE\" is not an interpolation mode, so the curve is a polyline through "
          "the points (linear) (known: SPLINE, POLYNOM, AKIMA, GDIPLUS, LINEAR); did you mean SPLINE?"}},
        {"unknown alignment", "{\"TEXT_DATA\": [{\"ALIGN\": \"centre\", \"DATA\": [{\"X\": 1, \"Y\": 1, \"TEXT\": \"a\"}]}], " + kCurve + "}",
         {"TEXT_DATA[0].ALIGN: \"centre\" is not a text alignment", "did you mean CENTER?"}},
        {"unknown marker style", "{\"POINTS_DATA\": [{\"STYLE\": \"CROSS\", \"DATA\": [{\"X\": 1, \"Y\": 1}]}], " + kCurve + "}",
         {"POINTS_DATA[0].STYLE: \"CROSS\" is not a marker style, so the markers are filled circles"}},
        {"unknown title position", "{\"LABEL_Y\": \"H\", \"LABELPOS_Y\": \"ABOVE\", " + kCurve + "}",
         {"LABELPOS_Y: \"ABOVE\" is not a position of the y title"}},
        {"nothing at all", "{}", {"nothing to draw: the description has no data blocks"}},
        {"a block without points", R"({"DATA": [{"R": 10, "G": 20, "B": 30}]})",
         {"DATA[0].DATA: missing: a default-curve block (DATA) draws the items of its DATA array, so this one draws "
          "nothing"}},
        {"a block with an empty array", "{\"POINTS_DATA\": [{\"DATA\": []}], " + kCurve + "}",
         {"POINTS_DATA[0].DATA: an empty array; the block draws nothing"}},
        {"a spline of one point", "{\"SPLINE_DATA\": [{\"DATA\": [{\"X\": 1, \"Y\": 1}]}], " + kCurve + "}",
         {"SPLINE_DATA[0].DATA: one point; a spline needs at least 2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path description = Write("mistake.json", c.description);
        for (const bool strict : {false, true}) {
            SCOPED_TRACE(strict ? "--strict" : "plain");
            // The name has no extension and the descriptions set no format, so the default one
            // adds ".png".
            std::vector<std::string> arguments = {description, "-o", folder / "mistake"};
            if (strict) arguments.emplace_back("--strict");
            const Outcome outcome = Run(arguments);
            EXPECT_EQ(outcome.status, strict ? 1 : 0) << outcome.err;
            // The file is written all the same: a warning changes nothing but the status.
            EXPECT_EQ(outcome.out, (folder / "mistake.png").string() + "\n");
            const std::vector<std::string> lines = Lines(outcome.err);
            for (const std::string& expected : c.expected) {
                const bool found = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
                    return line.rfind("tulvar-plot: " + description.string() + ": warning: ", 0) == 0 &&
                           line.find(expected) != std::string::npos;
                });
                EXPECT_TRUE(found) << "expected: " << expected << "\nin:\n" << outcome.err;
            }
        }
    }
}

// Each request must end with status 2, an empty standard output and one line of the command's own
// that gives the reason. A failure therefore cannot pass for a warning, whose status is 0 or 1.
TEST_F(DiagnosticsTest, WhenNoFileIsWrittenTheReasonIsGiven) {
    // The plug-in and a folder beside it without the PDF module.
    const fs::path lonely = folder / "lonely";
    fs::create_directories(lonely);
    fs::copy_file(TULVAR_PLUGIN_MODULE, lonely / "tulvar_plugin.so");
    // Copied along under its own file name so that the request can get as far as the PDF module,
    // whose absence is what that case is about.
    fs::copy_file(TULVAR_PLATFORM_LIBRARY, lonely / fs::path(TULVAR_PLATFORM_LIBRARY).filename());
    // A plain file where a folder is needed: an output of a_file/chart has a parent that exists
    // but cannot hold files.
    Write("a_file", "");

    // The sizes lie on the wrong side of a limit: -5 and 15 are under the least side of 16, and
    // 40000 is over the 32767 of a raster while its 20 is allowed. The side a description leaves
    // out appears with its default, 800 or 600. A reason may be just part of the message, as it is
    // searched for.
    const struct {
        const char* what;
        std::string description;
        std::vector<std::string> arguments;
        std::string reason;
    } cases[] = {
        {"unknown format", "{\"IMAGE_FORMAT\": \"jpg\", " + kCurve + "}", {},
         "IMAGE_FORMAT \"jpg\" is not a format the plug-in writes; use one of png, jpeg, gif, tiff, bmp, emf, emf+, "
         "wmf, pdf, svg"},
        {"unknown format on the command line", "{" + kCurve + "}", {"--format", "TIF"},
         "--format \"tif\" is not a format the plug-in writes"},
        {"picture too narrow", "{\"PIC_WIDTH\": -5, " + kCurve + "}", {},
         "the picture is -5 x 600 pixels; PIC_WIDTH and PIC_HEIGHT must be at least 16"},
        {"picture too low", "{\"PIC_HEIGHT\": 15, " + kCurve + "}", {}, "the picture is 800 x 15 pixels"},
        {"raster beyond its limit", "{\"PIC_WIDTH\": 40000, \"PIC_HEIGHT\": 20, " + kCurve + "}", {},
         "a raster picture is at most 32767 pixels a side; this one is 40000 x 20"},
        {"missing output folder", "{" + kCurve + "}", {"-o", (folder / "no" / "such" / "chart").string()},
         "the output folder " + (folder / "no" / "such").string() + " does not exist"},
        {"output folder is a file", "{" + kCurve + "}", {"-o", (folder / "a_file" / "chart").string()},
         "the output folder " + (folder / "a_file").string() + " is not a folder"},
        {"missing PDF module", "{" + kCurve + "}",
         {"--format", "pdf", "--plugin", (lonely / "tulvar_plugin.so").string()},
         "a PDF is written by the module " + (lonely / "pdflibx86.so").string() + ", which is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path description = Write("nofile.json", c.description);
        // A case may bring an -o of its own; it comes after this one and is the one that must
        // count, as the reasons for the missing folder and the plain file show.
        std::vector<std::string> arguments = {description, "-o", folder / "nofile"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // --strict is added to the same list and stays there, so the plain run has to come first.
        // The status is 2 in both, since a file not written outranks a warning.
        for (const bool strict : {false, true}) {
            if (strict) arguments.emplace_back("--strict");
            const Outcome outcome = Run(arguments);
            EXPECT_EQ(outcome.status, 2) << outcome.err;
            EXPECT_EQ(outcome.out, "");
            // A picture too small stops the request before the rest is read: nothing else warns.
            ASSERT_EQ(Lines(outcome.err).size(), 1u) << outcome.err;
            EXPECT_NE(outcome.err.find("the plug-in wrote no file: " + c.reason), std::string::npos) << outcome.err;
        }
    }
}

// The two descriptions differ in two mistakes: a misspelt key and a range given as a string. Both
// must give the same picture, and the trees may differ only in what is put into `expected` below.
TEST_F(DiagnosticsTest, WarningsChangeNeitherThePictureNorTheTree) {
    // The closing brace is left off so that the mistaken copy can add keys at its end.
    const std::string plain = R"({"PIC_WIDTH": 300, "PIC_HEIGHT": 200, "GRID": {"HIDDEN": true}, )" + kCurve;
    const fs::path correct = Write("correct.json", plain + "}");
    const fs::path mistaken = Write("mistaken.json", plain + R"(, "PIC_WIDHT": 999, "CHART_MIN_X": "0"})");
    const Outcome good = Run({correct, "-o", folder / "correct", "--tree-out", folder / "correct_tree.json"});
    const Outcome bad = Run({mistaken, "-o", folder / "mistaken", "--tree-out", folder / "mistaken_tree.json"});
    ASSERT_EQ(good.status, 0) << good.err;
    ASSERT_EQ(bad.status, 0) << bad.err;
    EXPECT_EQ(Lines(good.err).size(), 0u) << good.err;
    // One warning for the unknown key and one for CHART_MIN_X, whose text "0" is not read as a
    // number.
    EXPECT_EQ(Lines(bad.err).size(), 2u) << bad.err;
    EXPECT_EQ(ReadWhole(folder / "correct.png"), ReadWhole(folder / "mistaken.png"));

    json expected = json::parse(ReadWhole(folder / "correct_tree.json"));
    // The misspelt key stays in the tree as it was given, and the path follows the output name.
    // CHART_MIN_X needs no line here: the tree must hold the same value as the correct run's, not
    // the string "0".
    expected["PIC_WIDHT"] = 999;
    expected["CHART_PATH"] = (folder / "mistaken.png").string();
    EXPECT_EQ(json::parse(ReadWhole(folder / "mistaken_tree.json")), expected);
}

TEST_F(DiagnosticsTest, PathsAreToldBelowThePrefix) {
    const fs::path description = Write("prefixed.json", "{\"PIC_WIDTH\": \"1200\", \"PIC_WIDHT\": 3, " + kCurve + "}");
    const Outcome outcome = Run({description, "-o", folder / "prefixed", "--prefix", "REQUEST.PLOT"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // The word "warning" stands directly before the key in the searched text, so a message that
    // told of REQUEST.PLOT.PIC_WIDTH would not match.
    EXPECT_NE(outcome.err.find(": warning: PIC_WIDTH: \"1200\" is a string"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find(": warning: PIC_WIDHT: not a key of a plot description; did you mean PIC_WIDTH?"),
              std::string::npos)
        << outcome.err;
}

// The examples are correct descriptions: a warning on one means the example or the diagnosis is
// wrong.
TEST_F(DiagnosticsTest, NoExampleWarns) {
    // Counted so that a folder without examples fails the test; without the count, the loop would
    // run no check and pass.
    std::size_t examples = 0;
    for (const auto& entry : fs::directory_iterator(TULVAR_EXAMPLES_DIR)) {
        if (entry.path().extension() != ".json") continue;
        SCOPED_TRACE(entry.path().string());
        ++examples;
        for (const char* format : {"png", "pdf"}) {
            // --strict turns a warning into status 1, and the line count then prints what was
            // said. Each example is rendered both as a raster and as a PDF, so a warning that
            // comes up in just one of the two is found.
            const Outcome outcome = Run({entry.path(), "-o", folder / "example", "--format", format, "--strict"});
            EXPECT_EQ(outcome.status, 0) << outcome.err;
            EXPECT_EQ(Lines(outcome.err).size(), 0u) << outcome.err;
        }
    }
    EXPECT_GT(examples, 0u);
}

// --- The host's tables against the readers ---------------------------------------------------

struct Released {
    // The plug-in object is made by the module, so unique_ptr hands it back through release(1)
    // instead of calling delete on it. As a template, the one deleter fits whatever pointer type
    // has such a release method.
    template <class T>
    void operator()(T* object) const { object->release(1); }
};

// One request through the real module with a recorder; what the plug-in asked for and wrote.
std::shared_ptr<tulvar_host::ReadRecorder> Record(const json& description, const fs::path& outputBase) {
    // `loaded` is declared before `plugin` and so is destroyed after it. That order matters: the
    // deleter's release(1) runs code of the module, which still has to be loaded then.
    auto loaded = tulvar_host::PluginModule::Load(TULVAR_PLUGIN_MODULE);
    if (!std::holds_alternative<tulvar_host::PluginModule>(loaded)) {
        // ADD_FAILURE and a null result are used because the ASSERT macros do a bare return and do
        // not compile in a function that returns a value. The caller checks for null.
        ADD_FAILURE() << std::get<std::string>(loaded);
        return nullptr;
    }
    auto& module = std::get<tulvar_host::PluginModule>(loaded);
    // Session and recorder are shared pointers, given to the context and kept here too: the
    // session's key table is needed for the call, and the recorder is read by the caller after the
    // plug-in is gone.
    const auto session = std::make_shared<tulvar_host::HostSession>();
    session->tree = description;
    session->outputBase = outputBase.string();
    const auto recorder = std::make_shared<tulvar_host::ReadRecorder>("");
    const std::unique_ptr<BNB_PLUGIN::idyn_plugin, Released> plugin(module.Create());
    // The plug-in gets its host context first, then registers its functions and is initialised;
    // only then is a function of it called.
    plugin->start(new tulvar_host::HostContext(session, recorder));
    plugin->registerBaseFunctions();
    plugin->registerFunctions();
    plugin->init();
    tulvar_host::Value arguments, prefix;
    arguments.makeContainer(0);
    prefix.setString("", -1);
    arguments.setItem(0, &prefix);
    tulvar_host::ValueRef resultRef, argumentRef(arguments);
    // The function is addressed by the id the session's key table gives its name, not by the name
    // itself. The kind of the result is checked apart from the return value, and a failure there
    // prints the description that caused it.
    EXPECT_TRUE(plugin->call(session->keys.getKeyId("plotImage"), &resultRef, &argumentRef));
    EXPECT_EQ(resultRef.value().kind(), tulvar_host::Value::Kind::String) << description.dump();
    // exit is called while session and context are still in place; release(1) follows when
    // `plugin` goes out of scope.
    plugin->exit();
    return recorder;
}

// Two descriptions that between them take every branch in which a reader reads a key: GDI+
// curves and plain ones, the "_" and the "-" forms of the titles, an operating point inside the
// chart, areas cut from curves, bars, markers and texts.
const char* const kEveryKey[] = {
    R"({
      "ONLY_NEW_BP": false, "SCALE_TYPE": 1, "LINEWIDTH_FACTOR": 1, "LINEWIDTH_MIN": 1, "FONTSIZE_FACTOR": 1,
      "FONTSIZE_LABEL": 12, "FONTSIZE_TEXT": 12, "FONTNAME_LABEL": "Arial", "FONTNAME_TEXT": "Arial",
      "X_UNIT_KORR_FACTOR": 1, "Y_UNIT_KORR_FACTOR": 1, "X_SCALE_FACTOR": 1, "Y_SCALE_FACTOR": 1,
      "PIC_WIDTH": 400, "PIC_HEIGHT": 300, "LEFT_MARGIN": 5, "RIGHT_MARGIN": 40, "TOP_MARGIN": 20, "BOTTOM_MARGIN": 40,
      "GDIPLUS": true, "COMPOSTING_QUALITY": 0, "SMOOTHING_MODE": 4, "IMAGE_FORMAT": "png", "SUNKEN_EDGE": true,
      "X_FORMAT": "%.0f", "Y_FORMAT": "%.0f",
      "LABEL_X": "Q", "LABEL_Y": "H", "LABEL_Y2": "P", "LABELPOS_X": "RIGHT", "LABELPOS_Y": "TOP", "LABELPOS_Y2": "TOP",
      "CHART_MIN_X": 0, "CHART_MAX_X": 100, "CHART_MIN_Y": 0, "CHART_MAX_Y": 60, "CHART_STEP_X": 20, "CHART_STEP_Y": 10,
      "GRID": { "ON_TOP": false, "HIDDEN": false, "R": 200, "G": 200, "B": 200, "R_BKG": 1, "G_BKG": 2, "B_BKG": 3,
                "WIDTH": 1, "PEN_STYLE": 2, "PLOT_ID": "16_GRID" },
      "BACKGROUND": { "BKMODE": 2, "R": 1, "G": 2, "B": 3, "R_BKG": 250, "G_BKG": 250, "B_BKG": 250, "WIDTH": 1, "PEN_STYLE": 0 },
      "SPLINE_DATA": [
        { "PLOT_ID": "30_A", "HIDDEN": false, "CALC_EXTENDS": true, "ALT_Y_AXIS": false,
          "R": 0, "G": 0, "B": 200, "R_BKG": 0, "G_BKG": 0, "B_BKG": 0, "WIDTH": 2, "PEN_STYLE": 0,
          "X_UNIT_KORR_FACTOR": 1, "Y_UNIT_KORR_FACTOR": 1, "X_SCALE_FACTOR": 1, "Y_SCALE_FACTOR": 1,
          "MIN_X": 5, "MAX_X": 95, "INTERPOL_RESULT": true, "INTERPOL_MODE": "GDIPLUS", "GDIPLUS_DPX": 10,
          "DATA": [ {"X": 0, "Y": 50}, {"X": 25, "Y": 45}, {"X": 50, "Y": 38}, {"X": 75, "Y": 27}, {"X": 100, "Y": 12} ] },
        { "PLOT_ID": "30_B", "INTERPOL_MODE": "SPLINE", "CURVE_DPX": 4,
          "DATA": [ {"X": 0, "Y": 40}, {"X": 50, "Y": 30}, {"X": 100, "Y": 5} ] }
      ],
      "DATA": [ { "PLOT_ID": "20_P", "ALT_Y_AXIS": true, "R": 9, "G": 9, "B": 9, "R_BKG": 9, "G_BKG": 9, "B_BKG": 9,  "X_UNIT_KORR_FACTOR": 1, "Y_UNIT_KORR_FACTOR": 1,
                  "X_SCALE_FACTOR": 1, "Y_SCALE_FACTOR": 1,
                  "DATA": [ {"X": 0, "Y": 3}, {"X": 100, "Y": 8} ] } ],
      "PARABEL_DATA": [ { "R": 9, "G": 9, "B": 9, "R_BKG": 9, "G_BKG": 9, "B_BKG": 9, "X": 50, "Y": 20, "MIN_X": 0, "MAX_X": 80, "CURVE_DPX": 8, "INTERPOL_RESULT": true,
                          "X_UNIT_KORR_FACTOR": 1, "Y_UNIT_KORR_FACTOR": 1, "X_SCALE_FACTOR": 1, "Y_SCALE_FACTOR": 1 } ],
      "PARABEL": { "X": 60, "Y": 33, "R": 200, "G": 0, "B": 0, "WIDTH": 2, "POINT_WIDTH": 12, "MAX_X": 90, "CURVE_DPX": 8 },
      "FLAECHEN_DATA": [ { "R": 9, "G": 9, "B": 9, "R_BKG": 9, "G_BKG": 9, "B_BKG": 9, "DATA": [ { "PLOT_ID": "30_A", "MIN_X": 10, "MAX_X": 90, "DESC": false },
                                     { "PLOT_ID": "30_B", "DESC": true } ] } ],
      "BAR_DATA": [ { "R": 9, "G": 9, "B": 9, "R_BKG": 9, "G_BKG": 9, "B_BKG": 9, "DATA": [ { "X": 10, "Y": 6, "WIDTH": 10, "OFFSET": 2 } ] } ],
      "POINTS_DATA": [ { "STYLE": "STAR", "R": 9, "G": 9, "B": 9, "R_BKG": 9, "G_BKG": 9, "B_BKG": 9,  "X_UNIT_KORR_FACTOR": 1, "Y_UNIT_KORR_FACTOR": 1, "X_SCALE_FACTOR": 1,
                         "Y_SCALE_FACTOR": 1, "DATA": [ { "X": 10, "Y": 20 } ] } ],
      "TEXT_DATA": [ { "FONTNAME": "Arial", "R": 9, "G": 9, "B": 9, "R_BKG": 9, "G_BKG": 9, "B_BKG": 9,  "FONTSIZE": 14, "ALIGN": "CENTER",
                       "X_UNIT_KORR_FACTOR": 1, "Y_UNIT_KORR_FACTOR": 1, "X_SCALE_FACTOR": 1, "Y_SCALE_FACTOR": 1,
                       "DATA": [ { "X": 10, "Y": 10, "OFFSET_X": 1, "OFFSET_Y": 1, "TEXT": "t" } ] } ]
    })",
    R"({
      "LABEL-X": "Q", "LABEL-Y": "H", "LABEL-Y2": "P", "LABELPOS-X": "RIGHT", "LABELPOS-Y": "TOP", "LABELPOS-Y2": "TOP",
      "DATA": [ { "ALT_Y_AXIS": true, "DATA": [ {"X": 0, "Y": 3}, {"X": 100, "Y": 8} ] } ]
    })",
};

// The check runs both ways over real requests. A key that a reader asks for without an entry in
// the host's tables fails the first loop, and an entry that neither description puts to use fails
// the second. A key added to a reader thus needs a table entry and a place in kEveryKey.
TEST_F(DiagnosticsTest, TheHostKnowsEveryKeyTheReadersReadAndTheyReadEveryKeyItKnows) {
    std::set<std::string> asked;
    std::vector<std::shared_ptr<tulvar_host::ReadRecorder>> recorders;
    for (const char* description : kEveryKey) {
        // The recorder is checked at once, since the next step uses it and Record gives null if
        // the module does not load. The recorders are kept for the second half, which asks them
        // again.
        recorders.push_back(Record(json::parse(description), folder / "every_key"));
        ASSERT_NE(recorders.back(), nullptr);
        for (const std::string& shape : recorders.back()->AskedShapes()) asked.insert(shape);
    }
    // What the readers asked for is in the host's tables...
    for (const std::string& shape : asked) {
        // The split is at the last dot, so nested containers stay whole: "GRID.WIDTH" gives the
        // container "GRID" and the key "WIDTH". A shape without a dot is a key of the description
        // itself, whose container is the empty name.
        const std::size_t dot = shape.rfind('.');
        const std::string container = dot == std::string::npos ? "" : shape.substr(0, dot);
        const std::string key = dot == std::string::npos ? shape : shape.substr(dot + 1);
        if (shape.rfind("ROOT.", 0) == 0) continue;  // the host setting, outside any description
        EXPECT_NE(tulvar_host::FindKey(container, key), nullptr) << shape;
    }
    // ...and every key the tables say is read was read by one of the requests.
    for (std::string_view container : tulvar_host::ContainerShapes()) {
        for (const tulvar_host::KnownKey& known : tulvar_host::KeysOf(container)) {
            if (known.fallback.empty()) continue;  // written by the plug-in
            // The reverse of the split above: a key of the description itself gets no dot in
            // front.
            const std::string shape = container.empty() ? std::string(known.key)
                                                        : std::string(container) + "." + std::string(known.key);
            // One request that uses the key is enough, as the forms are spread over the two:
            // LABEL_X stands in the first description and LABEL-X in the second.
            const bool used = std::any_of(recorders.begin(), recorders.end(),
                                          [&](const auto& recorder) { return recorder->Used(shape); });
            EXPECT_TRUE(used) << shape;
        }
    }
}

// The names a reader compares a key's text with, as its source spells them.
std::set<std::string> NamesInSource(const fs::path& source, const std::regex& pattern) {
    // The text is held in a variable because the matches point into it; it must last until the
    // loop ends. The set drops repeats.
    const std::string text = ReadWhole(source);
    std::set<std::string> names;
    for (auto match = std::sregex_iterator(text.begin(), text.end(), pattern); match != std::sregex_iterator(); ++match)
        names.insert((*match)[1].str());
    return names;
}

// The names are taken from the source text itself, so a name added to a reader and not to the
// host's table fails here without a request that uses it. The sources must therefore be present
// where the test runs.
TEST(NamedValuesTest, TheHostKnowsTheNamesTheReadersCompareWith) {
    const fs::path root = TULVAR_SOURCE_DIR;
    const auto compared = [](const std::string& variable) {
        // Finds calls such as AsciiEqualsIgnoringCase(mode, "SPLINE") and captures the name. The
        // part before the comma may go on after the variable's name. Names must be all capitals to
        // be found, as a digit or an underscore spoils the match.
        return std::regex("AsciiEqualsIgnoringCase\\(" + variable + "[^,]*, \"([A-Z]+)\"\\)");
    };
    // Each row ties a key to the file whose reader compares it and to a pattern for its names.
    // STYLE is matched differently, as entries that pair a name with a number. A reader moved to
    // another file needs its row changed.
    const struct {
        const char* key;
        fs::path source;
        std::regex pattern;
    } readers[] = {
        {"INTERPOL_MODE", root / "request/spline_curves.cpp", compared("mode")},
        {"STYLE", root / "request/point_sets.cpp", std::regex("\\{\"([A-Z]+)\", [0-9]+\\}")},
        {"ALIGN", root / "request/texts.cpp", compared("align")},
        {"LABELPOS_X", root / "chart/chart_painting.cpp", compared("m_strLabelPosX")},
        {"LABELPOS_Y", root / "chart/chart_painting.cpp", compared("m_strLabelPosY")},
        {"LABELPOS_Y2", root / "chart/chart_painting.cpp", compared("m_strLabelPosY2")},
    };
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader.key);
        const std::set<std::string> inSource = NamesInSource(reader.source, reader.pattern);
        EXPECT_FALSE(inSource.empty()) << "the pattern no longer finds the names in " << reader.source;
        const auto named = tulvar_host::NamedValues();
        const auto entry = std::find_if(named.begin(), named.end(), [&](const auto& n) { return n.key == reader.key; });
        ASSERT_NE(entry, named.end());
        // Compared as sets: the order in the host's table is free, but a name that stands on one
        // side and not on the other fails.
        EXPECT_EQ(std::set<std::string>(entry->names.begin(), entry->names.end()), inSource);
    }
}

}  // namespace
