/*
 * Holds what is known about the keys of a plot description: which keys each container may have,
 * what happens when one is missing, which named values some keys take and which image formats
 * exist. Containers are looked up by shape, a path whose indexes are left blank, so that
 * DATA[0].DATA[17] falls under "DATA[].DATA[]". The table is put together once, on first use, from
 * key lists that several containers share, and is not changed afterwards. The lookup functions
 * return views and pointers into it or into constant arrays, so callers own nothing and need not
 * copy.
 */
#include "host/description_keys.h"

#include <map>
#include <vector>

namespace tulvar_host {
namespace {

using Keys = std::vector<KnownKey>;

// Written back by the plug-in; read by it only where it wrote them first.
constexpr std::string_view kWritten = "";

// Shared by the blocks and by the GRID and BACKGROUND groups. The second text says what takes
// effect when the key is missing; a group that behaves differently replaces that text in its own
// copy.
const Keys kLineStyle = {
    {"R", "the colour of the block or group before it used"},
    {"G", "the colour of the block or group before it used"},
    {"B", "the colour of the block or group before it used"},
    {"R_BKG", "the line colour used"},
    {"G_BKG", "the line colour used"},
    {"B_BKG", "the line colour used"},
    {"WIDTH", "1 used"},
    {"PEN_STYLE", "0 (solid) used"},
};

// The texts name the effect of a missing key, not a value for it: without HIDDEN the element is
// "shown".
const Keys kIdentity = {
    {"PLOT_ID", "the layer name of the block's kind and position used"},
    {"HIDDEN", "shown"},
    {"CALC_EXTENDS", "counted in the axis ranges"},
    {"ALT_Y_AXIS", "drawn on the primary y axis"},
};

// The chart-wide keys have the same four names at the top level, where a missing one counts as 1.
// A block without X_SCALE_FACTOR thus takes the chart's, and 1 if the chart has none either.
const Keys kUnitFactors = {
    {"X_UNIT_KORR_FACTOR", "the chart-wide factor used"},
    {"Y_UNIT_KORR_FACTOR", "the chart-wide factor used"},
    {"X_SCALE_FACTOR", "the chart-wide factor used"},
    {"Y_SCALE_FACTOR", "the chart-wide factor used"},
};

// Takes pointers because an initializer list of vectors would copy each one first. Order is kept
// and repeated keys are not merged; FindKey returns the first match, so a later entry for the same
// key would never be found.
Keys Join(std::initializer_list<const Keys*> parts) {
    Keys joined;
    for (const Keys* part : parts) joined.insert(joined.end(), part->begin(), part->end());
    return joined;
}

// The shared keys come first and the block's own last, so an own key must not repeat a shared one:
// FindKey would return the shared text. The shared part is 12 keys, or 16 with the unit factors; a
// default-curve block adds DATA and RESULT and has 18.
Keys Block(const Keys& own, bool unitFactors) {
    Keys keys = unitFactors ? Join({&kIdentity, &kLineStyle, &kUnitFactors}) : Join({&kIdentity, &kLineStyle});
    keys.insert(keys.end(), own.begin(), own.end());
    return keys;
}

// Makes RESULT a known key of the block. What lies inside it has a shape of its own, listed with
// kExtents.
const Keys kCurveResults = {
    {"RESULT", kWritten},
};
// These are results. MIN_X and MAX_X in a spline block itself are inputs with the same names,
// which is why a key can be judged only together with its container.
const Keys kExtents = {
    {"MIN_X", kWritten}, {"MIN_Y", kWritten}, {"MAX_X", kWritten}, {"MAX_Y", kWritten},
};
const Keys kSample = {
    {"X", kWritten}, {"Y", kWritten},
};

// The noun carries its article, so that it can be put into a sentence as it is.
struct Container {
    std::string noun;
    Keys keys;
};

// The transparent comparison std::less<> lets find take a string_view without building a string.
// The first call must come after the key lists above are constructed, so not from another file's
// static initializer: the table would be built from unfinished lists and stay that way.
const std::map<std::string, Container, std::less<>>& Containers() {
    // A local static is initialised once even when several threads arrive together. As the map is
    // const from then on, pointers and views into it stay valid until the program ends.
    static const std::map<std::string, Container, std::less<>> containers = [] {
        std::map<std::string, Container, std::less<>> c;
        // A nested group or array needs two entries: its name among the keys of its parent, and
        // its own shape with the keys inside it. GRID stands in this list and again as c["GRID"].
        // The titles and their positions are known in two spellings; the one with the underscore
        // goes first and falls back to the one with the hyphen.
        c[""] = {"a plot description",
                 {
                     {"ONLY_NEW_BP", "false used"},
                     {"SCALE_TYPE", "1 (linear axes) used"},
                     {"LINEWIDTH_FACTOR", "1 used"},
                     {"LINEWIDTH_MIN", "1 used"},
                     {"FONTSIZE_FACTOR", "1 used"},
                     {"FONTSIZE_LABEL", "12 used"},
                     {"FONTSIZE_TEXT", "the system font's height used"},
                     {"FONTNAME_LABEL", "the system font used"},
                     {"FONTNAME_TEXT", "the system font used"},
                     {"X_UNIT_KORR_FACTOR", "1 used"},
                     {"Y_UNIT_KORR_FACTOR", "1 used"},
                     {"X_SCALE_FACTOR", "1 used"},
                     {"Y_SCALE_FACTOR", "1 used"},
                     {"PIC_WIDTH", "default 800 used"},
                     {"PIC_HEIGHT", "default 600 used"},
                     {"LEFT_MARGIN", "default 5 used"},
                     {"RIGHT_MARGIN", "default 34 used"},
                     {"TOP_MARGIN", "default 20 used"},
                     {"BOTTOM_MARGIN", "default 30 used"},
                     {"GDIPLUS", "drawn without GDI+"},
                     {"COMPOSTING_QUALITY", "default 0 used"},
                     {"SMOOTHING_MODE", "default 0 used"},
                     {"IMAGE_FORMAT", "png used"},
                     {"SUNKEN_EDGE", "a sunken edge drawn"},
                     {"X_FORMAT", "\"%.12g\" used"},
                     {"Y_FORMAT", "\"%.12g\" used"},
                     {"LABEL_X", "LABEL-X or no title used"},
                     {"LABEL-X", "no title"},
                     {"LABEL_Y", "LABEL-Y or no title used"},
                     {"LABEL-Y", "no title"},
                     {"LABEL_Y2", "LABEL-Y2 or no title used"},
                     {"LABEL-Y2", "no title"},
                     {"LABELPOS_X", "LABELPOS-X or the standard position used"},
                     {"LABELPOS-X", "the standard position used"},
                     {"LABELPOS_Y", "LABELPOS-Y or the standard position used"},
                     {"LABELPOS-Y", "the standard position used"},
                     {"LABELPOS_Y2", "LABELPOS-Y2 or the standard position used"},
                     {"LABELPOS-Y2", "the standard position used"},
                     {"CHART_MIN_X", "the range of the data used"},
                     {"CHART_MAX_X", "the range of the data used"},
                     {"CHART_MIN_Y", "the range of the data used"},
                     {"CHART_MAX_Y", "the range of the data used"},
                     {"CHART_STEP_X", "an automatic step used"},
                     {"CHART_STEP_Y", "an automatic step used"},
                     {"GRID", "ignored"},
                     {"BACKGROUND", "ignored"},
                     {"PARABEL", "no operating point drawn"},
                     {"DATA", "no default curves drawn"},
                     {"SPLINE_DATA", "no spline curves drawn"},
                     {"PARABEL_DATA", "no parabolas drawn"},
                     {"FLAECHEN_DATA", "no areas drawn"},
                     {"BAR_DATA", "no bars drawn"},
                     {"POINTS_DATA", "no point sets drawn"},
                     {"TEXT_DATA", "no texts drawn"},
                     {"TOP", kWritten},
                     {"BOTTOM", kWritten},
                     {"LEFT", kWritten},
                     {"RIGHT", kWritten},
                     {"CHART_MIN_Y2", kWritten},
                     {"CHART_MAX_Y2", kWritten},
                     {"CHART_PATH", kWritten},
                     {"BAR_MAX_X", kWritten},
                     {"BAR_MAX_Y", kWritten},
                 }};
        // HIDDEN and PLOT_ID are given here rather than through kIdentity, because the grid's
        // default layer differs from a block's and the other two identity keys do not apply to it.
        const Keys gridOwn = {
            {"ON_TOP", "drawn on top of the elements"},
            {"HIDDEN", "shown"},
            {"PLOT_ID", "the grid's default layer used"},
        };
        Keys grid = Join({&kLineStyle, &gridOwn});
        // Changed in place, since an appended second R would stay hidden behind the first. The
        // _BKG keys, WIDTH and PEN_STYLE keep their shared texts.
        for (KnownKey& key : grid)
            if (key.key == "R" || key.key == "G" || key.key == "B") key.fallback = "the system's text colour used";
        c["GRID"] = {"the GRID group", grid};
        Keys background = Join({&kLineStyle});
        background.push_back({"BKMODE", "the default background mode used"});
        // The suffix picks R_BKG, G_BKG and B_BKG only; BKMODE, just added, does not end that way.
        // R, G and B keep the shared text.
        for (KnownKey& key : background)
            if (key.key.ends_with("_BKG")) key.fallback = "the window colour (white) used";
        c["BACKGROUND"] = {"the BACKGROUND group", background};
        // Written out in full because its defaults are its own, such as red for the colour.
        // PEN_STYLE and the _BKG keys are not among them, so FindKey returns null for those here.
        c["PARABEL"] = {"the PARABEL group (the operating point)",
                        {
                            {"X", "0 used: no operating point drawn"},
                            {"Y", "0 used: no operating point drawn"},
                            {"R", "red used"},
                            {"G", "red used"},
                            {"B", "red used"},
                            {"WIDTH", "1 used"},
                            {"POINT_WIDTH", "10 used"},
                            {"MAX_X", "the chart's right end used"},
                            {"CURVE_DPX", "10 used"},
                        }};

        // Shared by spline and parabola blocks. INTERPOL_RESULT is the request and INTERPOL_DATA
        // the place for the samples, whose items are listed under their own shape for both.
        const Keys interpolation = {
            {"INTERPOL_RESULT", "false used: no samples written back"},
            {"INTERPOL_DATA", kWritten},
        };
        // MIN_X and MAX_X limit the curve and default to the ends of its points; for points at x =
        // 2, 5 and 9 that is 2 to 9.
        Keys spline = {
            {"DATA", "no curve drawn"},
            {"MIN_X", "the smallest x of the points used"},
            {"MAX_X", "the largest x of the points used"},
            {"INTERPOL_MODE", "linear used"},
            {"GDIPLUS_DPX", "20 used"},
            {"CURVE_DPX", "5 used"},
        };
        spline.insert(spline.end(), interpolation.begin(), interpolation.end());
        spline.insert(spline.end(), kCurveResults.begin(), kCurveResults.end());
        const Keys point = {
            {"X", "the previous point's X", true},
            {"Y", "the previous point's Y", true},
        };
        c["SPLINE_DATA[]"] = {"a spline block (SPLINE_DATA)", Block(spline, true)};
        c["SPLINE_DATA[].DATA[]"] = {"a point of a spline block", point};
        c["SPLINE_DATA[].RESULT"] = {"the RESULT of a spline block", kExtents};
        c["SPLINE_DATA[].INTERPOL_DATA[]"] = {"a sample of a spline block", kSample};

        Keys curve = {{"DATA", "no curve drawn"}};
        curve.insert(curve.end(), kCurveResults.begin(), kCurveResults.end());
        c["DATA[]"] = {"a default-curve block (DATA)", Block(curve, true)};
        c["DATA[].DATA[]"] = {"a point of a default-curve block", point};
        c["DATA[].RESULT"] = {"the RESULT of a default-curve block", kExtents};

        // Here MIN_X and MAX_X default to 0 and the block's X, not to the ends of a point list, as
        // a parabola block has no DATA. It has no RESULT either, so kCurveResults is left out.
        Keys parabola = {
            {"X", "the previous block's X used (0: no parabola)", true},
            {"Y", "the previous block's Y used", true},
            {"MIN_X", "0 used"},
            {"MAX_X", "X used"},
            {"CURVE_DPX", "10 used"},
        };
        parabola.insert(parabola.end(), interpolation.begin(), interpolation.end());
        c["PARABEL_DATA[]"] = {"a parabola block (PARABEL_DATA)", Block(parabola, true)};
        c["PARABEL_DATA[].INTERPOL_DATA[]"] = {"a sample of a parabola block", kSample};

        c["FLAECHEN_DATA[]"] = {"an area block (FLAECHEN_DATA)", Block({{"DATA", "no area drawn"}}, false)};
        // PLOT_ID means more here than in a block: without it the piece is dropped, whereas a
        // block falls back to a default layer name.
        c["FLAECHEN_DATA[].DATA[]"] = {"a piece of an area block",
                                       {
                                           {"PLOT_ID", "the piece left out"},
                                           {"MIN_X", "the previous piece's MIN_X", true},
                                           {"MAX_X", "the previous piece's MAX_X", true},
                                           {"DESC", "the previous piece's order used"},
                                       }};

        c["BAR_DATA[]"] = {"a bar block (BAR_DATA)", Block({{"DATA", "no bars drawn"}}, false)};
        // WIDTH is the bar's own and is not the line WIDTH of its block, which defaults to 1. At
        // the default picture width of 800, the 5 % comes to 40.
        c["BAR_DATA[].DATA[]"] = {"a bar of a bar block",
                                  {
                                      {"X", "the previous bar's X", true},
                                      {"Y", "the previous bar's Y", true},
                                      {"WIDTH", "5 % of the picture width used"},
                                      {"OFFSET", "0 used"},
                                  }};

        c["POINTS_DATA[]"] = {"a point-set block (POINTS_DATA)",
                              Block({{"STYLE", "filled circles drawn"}, {"DATA", "no points drawn"}}, true)};
        c["POINTS_DATA[].DATA[]"] = {"a point of a point-set block",
                                     {
                                         {"X", "the previous point's X", true},
                                         {"Y", "the previous point's Y", true},
                                         // On the first point it leaves the whole block out.
                                         {"OFFSET_X", kWritten},
                                     }};

        // Font and size fall back in two stages: to the chart's FONTNAME_TEXT and FONTSIZE_TEXT,
        // and from there to the system font.
        c["TEXT_DATA[]"] = {"a text block (TEXT_DATA)",
                            Block(
                                {
                                    {"FONTNAME", "the chart's text font used"},
                                    {"FONTSIZE", "the chart's text size used"},
                                    {"ALIGN", "left alignment used"},
                                    {"DATA", "no texts drawn"},
                                },
                                true)};
        c["TEXT_DATA[].DATA[]"] = {"a text of a text block",
                                   {
                                       {"X", "the previous text's position used"},
                                       {"Y", "the previous text's position used"},
                                       {"OFFSET_X", "the previous text's shift used"},
                                       {"OFFSET_Y", "the previous text's shift used"},
                                       {"TEXT", "an empty text drawn"},
                                   }};
        return c;
    }();
    return containers;
}

// Each name is also a key at the top level, and with "[]" added it is the shape of one block in
// Containers(). A new kind of block has to be entered in all three places.
constexpr std::string_view kBlockArrays[] = {"DATA",          "SPLINE_DATA", "PARABEL_DATA", "FLAECHEN_DATA",
                                             "BAR_DATA",      "POINTS_DATA", "TEXT_DATA"};

// The default is not in these lists: LINEAR and LEFT stand in a separate member of kNamedValues. A
// check against the list alone would take LINEAR for unknown.
constexpr std::string_view kInterpolationModes[] = {"SPLINE", "POLYNOM", "AKIMA", "GDIPLUS"};
constexpr std::string_view kMarkerStyles[] = {"RECTANGLE", "DIAGCROSS", "NORMALCROSS", "STAR", "FULLCIRCLE"};
constexpr std::string_view kAlignments[] = {"RIGHT", "CENTER"};
constexpr std::string_view kRight[] = {"RIGHT"};
constexpr std::string_view kTop[] = {"TOP"};

// Container and key must be spelled as in Containers() for the two tables to agree. Names are
// matched whole, so each spelling of a title position has its own row.
constexpr NamedValue kNamedValues[] = {
    {"SPLINE_DATA[]", "INTERPOL_MODE", "an interpolation mode", kInterpolationModes, "LINEAR",
     "the curve is a polyline through the points (linear)"},
    {"POINTS_DATA[]", "STYLE", "a marker style", kMarkerStyles, "", "the markers are filled circles"},
    {"TEXT_DATA[]", "ALIGN", "a text alignment", kAlignments, "LEFT", "the texts are aligned left"},
    {"", "LABELPOS_X", "a position of the x title", kRight, "", "the title is centred below the axis"},
    {"", "LABELPOS-X", "a position of the x title", kRight, "", "the title is centred below the axis"},
    {"", "LABELPOS_Y", "a position of the y title", kTop, "", "the title stands upright beside the axis"},
    {"", "LABELPOS-Y", "a position of the y title", kTop, "", "the title stands upright beside the axis"},
    {"", "LABELPOS_Y2", "a position of the second y title", kTop, "", "the title stands upright beside the axis"},
    {"", "LABELPOS-Y2", "a position of the second y title", kTop, "", "the title stands upright beside the axis"},
};

// "emf" and "emf+" are separate formats, so names must be compared whole and not by their
// beginning.
constexpr std::string_view kOutputFormats[] = {"png", "jpeg", "gif", "tiff", "bmp", "emf", "emf+", "wmf", "pdf", "svg"};

}  // namespace

// An unknown shape gives an empty span, not an error. The shape of an array item needs its
// brackets: "BAR_DATA[]" is found, "BAR_DATA" is not.
std::span<const KnownKey> KeysOf(std::string_view containerShape) {
    const auto& containers = Containers();
    const auto found = containers.find(containerShape);
    if (found == containers.end()) return {};
    return found->second.keys;
}

// Null means that either the container or the key is unknown. A result does not mean the key is an
// input, since the keys the plug-in writes back are listed too. "X_SCALE_FACTOR" is found in
// "DATA[]" but not in "BAR_DATA[]", which is built without the unit factors. Case matters.
const KnownKey* FindKey(std::string_view containerShape, std::string_view key) {
    for (const KnownKey& known : KeysOf(containerShape))
        if (known.key == key) return &known;
    return nullptr;
}

std::vector<std::string_view> ContainerShapes() {
    std::vector<std::string_view> shapes;
    // The binding must stay a reference: the views point at the map's own strings, and a copied
    // pair would leave them dangling. The shapes come out in the map's sorted order, not in the
    // order of entry.
    for (const auto& [shape, container] : Containers()) shapes.push_back(shape);
    return shapes;
}

std::string ContainerNoun(std::string_view containerShape) {
    const auto& containers = Containers();
    const auto found = containers.find(containerShape);
    if (found != containers.end()) return found->second.noun;
    // Parentheses are needed: with braces, 1 and '"' would be taken as two characters. An unknown
    // shape such as FOO[] is returned in quotation marks, so a message can still name it.
    std::string quoted(1, '"');
    quoted.append(containerShape).push_back('"');
    return quoted;
}

std::span<const std::string_view> BlockArrays() { return kBlockArrays; }

std::span<const NamedValue> NamedValues() { return kNamedValues; }

std::span<const std::string_view> OutputFormats() { return kOutputFormats; }

std::string OutputFormatList() {
    std::string list;
    // The separator goes in front of every format but the first, which gives "png, jpeg, gif" and
    // so on with no comma left at the end.
    for (std::string_view format : kOutputFormats) list.append(list.empty() ? "" : ", ").append(format);
    return list;
}

}  // namespace tulvar_host
