/*
 * Turns what one request left behind, the recorded reads and the data tree, into lines of text for
 * the user. DiagnoseDescription gathers warnings in a fixed order: mismatched reads, keys found by
 * a walk of the tree, unrecognised names, blocks without points. The walk calls back into
 * UnreadKeys, which asks the recorder about shapes and folds repeats into one line with a count.
 * NoFileReasons works without the recorder, from the picture settings in the tree and from the
 * file system. Both rest on PictureOf, and the recorder must have heard the whole request before
 * its answers mean anything.
 */
#include "host/request_diagnostics.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <unordered_map>

#include "host/description_keys.h"
#include "host/description_walk.h"
#include "host/output_names.h"

namespace tulvar_host {
namespace {

namespace fs = std::filesystem;

constexpr int kMinPictureSide = 16;  // a smaller picture ends the request before any drawing
constexpr int kDefaultWidth = 800, kDefaultHeight = 600;
constexpr std::int64_t kMaxRasterSide = 32767;
// At 4 bytes a pixel, 16384 x 16384 comes to exactly this limit and passes, since the check is for
// more than it.
constexpr std::int64_t kMaxRasterBytes = std::int64_t{1} << 30;
constexpr std::int64_t kMaxWmfCoordinate = 32767;
// Compared exactly with the lower-cased format of PictureOf, so entries must be lower case.
constexpr std::string_view kRasterFormats[] = {"png", "jpeg", "gif", "tiff", "bmp"};

// Changes ASCII letters only, whatever the locale; the bytes of an umlaut in UTF-8 pass through as
// they are.
std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// An empty side takes its dot with it, so an empty prefix or the top-level container "" yields the
// bare key.
std::string Join(std::string_view path, std::string_view key) {
    if (path.empty()) return std::string(key);
    if (key.empty()) return std::string(path);
    return std::string(path).append(".").append(key);
}

// "DATA[].DATA[].X" -> "DATA[].DATA[]" and "X".
std::pair<std::string_view, std::string_view> SplitShape(std::string_view shape) {
    const std::size_t dot = shape.rfind('.');
    // A top-level key has the empty container. The views point into the argument, which must
    // outlive them.
    if (dot == std::string_view::npos) return {std::string_view(), shape};
    return {shape.substr(0, dot), shape.substr(dot + 1)};
}

std::string FormatNumber(double value) {
    char text[32];
    // Without a precision, to_chars writes the shortest text that reads back as the same double.
    // That fits in 32 characters, so the error code is not looked at.
    const auto written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

std::string More(std::size_t more) {
    if (more == 0) return std::string();
    return " (and " + std::to_string(more) + " more like it)";
}

// The closest candidate, when it is close enough to be what was meant.
std::optional<std::string> Suggestion(std::string_view key, const std::vector<std::string>& candidates) {
    std::optional<std::string> best;
    std::size_t bestDistance = SIZE_MAX;
    // A short key may be one edit away, one of six or more characters two. With two edits allowed
    // on a key of three letters, nearly any other short key would match.
    const std::size_t allowed = key.size() >= 6 ? 2 : 1;
    for (const std::string& candidate : candidates) {
        // This comparison minds case while NameDistance does not, so a key wrong only in case has
        // distance 0 and is still suggested.
        if (candidate == key) continue;
        const std::size_t distance = NameDistance(key, candidate);
        // The last condition rejects a match in which no character agrees: "A" and "B" are 1
        // apart, within the allowance, but 1 is not below their length. On a tie the earlier
        // candidate stays.
        if (distance <= allowed && distance < bestDistance && distance < std::max(candidate.size(), key.size())) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

std::vector<std::string> KnownKeys(std::string_view containerShape, const ReadRecorder& recorder) {
    std::vector<std::string> keys;
    // Listed keys go first, so they win ties in Suggestion over keys known only because the
    // plug-in asked for them.
    for (const KnownKey& known : KeysOf(containerShape)) keys.emplace_back(known.key);
    for (std::string& asked : recorder.AskedKeysIn(containerShape))
        if (std::find(keys.begin(), keys.end(), asked) == keys.end()) keys.push_back(std::move(asked));
    return keys;
}

// What the request used for the picture, read as the plug-in reads it: a side it cannot read as
// an int is the default of a first request; a format it cannot take as a file extension is png.
struct Picture {
    int width = kDefaultWidth;
    int height = kDefaultHeight;
    std::string format = "png";
};

int SideOf(const HostSession& session, const std::string& path, int fallback) {
    const HeldValue held = DescribeHeld(session, path);
    int value = fallback;
    // from_chars leaves value alone when it cannot parse or the number overflows, so the fallback
    // survives a failure here too.
    if (held.fitsInt) std::from_chars(held.text.data(), held.text.data() + held.text.size(), value);
    return value;
}

Picture PictureOf(const HostSession& session, const std::string& prefix) {
    Picture picture;
    picture.width = SideOf(session, Join(prefix, "PIC_WIDTH"), kDefaultWidth);
    picture.height = SideOf(session, Join(prefix, "PIC_HEIGHT"), kDefaultHeight);
    // The format is lower-cased after the check, so "PNG" is found in the format lists. When the
    // check fails, png stays, and later messages speak of png.
    if (const auto format = HeldString(session, Join(prefix, "IMAGE_FORMAT")); format && IsExtensionSafe(*format))
        picture.format = Lower(*format);
    return picture;
}

bool TooSmall(const Picture& picture) { return picture.width < kMinPictureSide || picture.height < kMinPictureSide; }

bool IsOutputFormat(std::string_view format) {
    const auto formats = OutputFormats();
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}

// Walks the description for keys the plug-in never read and items it could not read.
class UnreadKeys final : public DescriptionVisitor {
public:
    UnreadKeys(const HostSession& session, const ReadRecorder& recorder) : m_session(session), m_recorder(recorder) {}

    // The answer tells the walk whether to go inside the member. Reports are made on the way,
    // through Decide.
    bool Member(std::string_view containerShape, const WalkPath& containerPath, std::string_view key,
                HeldKind kind) override {
        // The items of an array repeat the same keys: a million points ask the same two questions.
        if (containerShape != m_memoContainer) {
            // Memos do not name their container, so they hold for one shape only. Kept across a
            // change, the answer for a key in one container would be given for the same key in
            // another.
            m_memoContainer.assign(containerShape);
            for (Memo& memo : m_memo) memo.valid = false;
        }
        // The kind is compared too: the same key may hold an object in one item and a number in
        // the next, and Decide answers these differently.
        for (const Memo& memo : m_memo)
            if (memo.valid && memo.kind == kind && memo.key == key) return memo.visitInside;
        const std::size_t notes = m_notes;
        const bool visitInside = Decide(containerShape, containerPath, key, kind);
        if (m_notes == notes) {  // every report is counted, so only quiet answers are kept
            // Eight slots used in turn: a ninth quiet key overwrites the oldest, which costs
            // another Decide but changes no answer.
            Memo& memo = m_memo[m_nextMemo++ % std::size(m_memo)];
            memo = {true, kind, std::string(key), visitInside};
        }
        return visitInside;
    }

    void OtherItem(std::string_view arrayShape, const WalkPath& itemPath, HeldKind) override {
        // An array whose items have no listed keys may hold plain values, so there is nothing to
        // complain about.
        if (KeysOf(arrayShape).empty()) return;
        m_shape.assign(arrayShape);
        // The text is built inside Note, and only for the first item of this shape; later ones are
        // counted without describing the value again.
        Note(m_shape, [&] {
            const std::string path = itemPath.Text();
            const HeldValue held = DescribeHeld(m_session, Join(m_recorder.Prefix(), path));
            return path + ": " + HeldPhrase(held) + ", but " + ContainerNoun(arrayShape) +
                   " is an object of keys; ignored";
        });
    }

    // Counts repeats as well as first findings, so it can exceed the number of lines.
    std::size_t Findings() const override { return m_notes; }

    // To be called after the walk, because the counts of further findings grow until it ends.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const Found& found : m_found) lines.push_back(found.line + More(found.more));
        return lines;
    }

private:
    bool Decide(std::string_view containerShape, const WalkPath& containerPath, std::string_view key, HeldKind kind) {
        // Builds the shape in a member that Report reads later: "DATA[]" and "X" give "DATA[].X",
        // and the empty container gives just "X". The buffer is reused from key to key.
        m_shape.assign(containerShape);
        if (!m_shape.empty()) m_shape += '.';
        m_shape += key;
        if (m_recorder.Used(m_shape)) {
            const bool readBelow = m_recorder.UsedBelow(m_shape);
            // A used object is entered if its keys are listed or the plug-in looked for keys in
            // it. Otherwise there is nothing to hold its members against, and each would be
            // reported as unknown.
            if (kind == HeldKind::Object) return !KeysOf(m_shape).empty() || m_recorder.UsedBelow(m_shape + ".");
            if (kind == HeldKind::Array) return !KeysOf(m_shape + "[]").empty() || m_recorder.UsedBelow(m_shape + "[]");
            // Read below, but not itself: the plug-in looked for keys inside a value that has none.
            if (readBelow && !m_recorder.Asked(m_shape)) Report(containerPath, key, Problem::NotAGroup);
            return false;
        }
        // Its contents are not visited either: the plug-in had no use for the group, so its unread
        // members say nothing about spelling.
        if (FindKey(containerShape, key) != nullptr) return false;  // a key, unused in this request
        Report(containerPath, key, Problem::Unknown);
        // Not going inside keeps an unknown group to one report instead of one for each member.
        return false;
    }

    enum class Problem { Unknown, NotAGroup };
    struct Found {
        std::string line;
        std::size_t more = 0;
    };

    template <class Text>
    void Note(const std::string& shape, Text&& text) {
        // Raised before the look-up so that repeats count too; Member compares this number to tell
        // whether Decide reported something.
        ++m_notes;
        // The index stored is the one the new entry gets from the push_back below, so nothing may
        // be added to m_found in between.
        const auto [where, added] = m_index.try_emplace(shape, m_found.size());
        if (!added) {
            // With the unknown key Z in 1000 points, the first makes the line and the other 999
            // end up here: "(and 999 more like it)".
            ++m_found[where->second].more;
            return;
        }
        m_found.push_back({text()});
    }

    void Report(const WalkPath& containerPath, std::string_view key, Problem problem) {
        Note(m_shape, [&] {
            const std::string path = Join(containerPath.Text(), key);
            // A view into m_shape, which must stay unchanged until the line is finished.
            const std::string_view containerShape = SplitShape(m_shape).first;
            if (problem == Problem::NotAGroup) {
                const HeldValue held = DescribeHeld(m_session, Join(m_recorder.Prefix(), path));
                return path + ": " + HeldPhrase(held) + ", but " + std::string(key) +
                       " is a group of keys (an object); ignored";
            }
            std::string line = path + ": not a key of " + ContainerNoun(containerShape);
            // A near spelling in the same container is tried first, as the likelier mistake; the
            // other containers are searched only when there is none.
            if (const auto suggestion = Suggestion(key, KnownKeys(containerShape, m_recorder)))
                return line + "; did you mean " + *suggestion + "?";
            // Perhaps a key of another container, put in the wrong place.
            for (std::string_view other : ContainerShapes())
                if (other != containerShape && FindKey(other, key) != nullptr && !FindKey(other, key)->fallback.empty())
                    return line + "; it is a key of " + ContainerNoun(other);
            return line + "; ignored";
        });
    }

    // Held by reference: session and recorder must outlive the visitor.
    const HostSession& m_session;
    const ReadRecorder& m_recorder;
    std::string m_shape;
    // In order of first finding, which is also the order of the lines.
    std::vector<Found> m_found;
    std::size_t m_notes = 0;
    std::unordered_map<std::string, std::size_t> m_index;  // shape -> m_found
    struct Memo {
        bool valid = false;
        HeldKind kind = HeldKind::Absent;
        std::string key;
        bool visitInside = false;
    };
    std::string m_memoContainer;
    Memo m_memo[8];
    unsigned m_nextMemo = 0;
};

std::string MismatchLine(const TypeMismatch& mismatch) {
    const auto [containerShape, key] = SplitShape(mismatch.shape);
    std::string line = mismatch.path + ": " + mismatch.held + ", read as " + std::string(AccessNoun(mismatch.access));
    const KnownKey* known = FindKey(containerShape, key);
    // Without a listed fallback there is nothing to say about the value used instead, so the line
    // ends at "ignored".
    if (known == nullptr || known->fallback.empty()) return line + ": ignored" + More(mismatch.more);
    line += ": ";
    line += known->fallback;
    // For a key that keeps the previous number, a last read of 12.5 adds " (12.5) used"; with none
    // before it, ", 0 here, used".
    if (known->keepsPrevious)
        line += mismatch.previous ? " (" + FormatNumber(*mismatch.previous) + ") used" : ", 0 here, used";
    return line + More(mismatch.more);
}

// Names the readers compare with their lists; any other text gives the plain behaviour.
void CheckNames(const HostSession& session, const ReadRecorder& recorder, std::vector<std::string>& lines) {
    const std::string& prefix = recorder.Prefix();
    for (const NamedValue& named : NamedValues()) {
        const std::string shape = Join(named.containerShape, named.key);
        // A name the plug-in did not ask for had no effect on this picture, so it gets no warning.
        if (!recorder.Asked(shape)) continue;
        std::vector<std::string> paths;
        // An empty container means one top-level path. Any other shape must end in "[]", as its
        // last two characters are cut off, and one array level is expanded.
        if (named.containerShape.empty()) {
            paths.emplace_back(named.key);
        } else {
            // A block array: "SPLINE_DATA[]" -> every item of SPLINE_DATA.
            const std::string_view array = named.containerShape.substr(0, named.containerShape.size() - 2);
            const std::size_t items = DescribeHeld(session, Join(prefix, array)).size;
            for (std::size_t i = 0; i < items; ++i)
                paths.push_back(std::string(array) + "[" + std::to_string(i) + "]." + std::string(named.key));
        }
        std::vector<std::string> valid(named.names.begin(), named.names.end());
        // The plain name is valid as well: it asks for the plain behaviour on purpose, and it
        // belongs in the list shown.
        if (!named.plainName.empty()) valid.emplace_back(named.plainName);
        for (const std::string& path : paths) {
            const auto text = HeldString(session, Join(prefix, path));
            if (!text || text->empty()) continue;
            // Matching ignores case on the text's side only, so the lists have to hold upper-case
            // names. The message quotes the value as the tree holds it.
            const std::string upper = Upper(*text);
            if (std::find(valid.begin(), valid.end(), upper) != valid.end()) continue;
            std::string list;
            for (const std::string& name : valid) list.append(list.empty() ? "" : ", ").append(name);
            std::string line = path + ": " + DescribeHeld(session, Join(prefix, path)).text + " is not " +
                               std::string(named.what) + ", so " + std::string(named.otherwise) +
                               " (known: " + list + ")";
            if (const auto suggestion = Suggestion(upper, valid)) line += "; did you mean " + *suggestion + "?";
            lines.push_back(std::move(line));
        }
    }
}

// Blocks that draw nothing because their points are missing, and a description with no blocks.
void CheckContents(const HostSession& session, const ReadRecorder& recorder, std::vector<std::string>& lines) {
    const std::string& prefix = recorder.Prefix();
    // PARABEL is a single object, not an array, so the loop over the block arrays does not cover
    // it.
    bool anyBlock = DescribeHeld(session, Join(prefix, "PARABEL")).kind == HeldKind::Object;
    for (std::string_view array : BlockArrays()) {
        const HeldValue blocks = DescribeHeld(session, Join(prefix, array));
        // One given as something else than an array has had its own warning.
        anyBlock = anyBlock || (blocks.kind != HeldKind::Absent && blocks.kind != HeldKind::Array) || blocks.size > 0;
        if (blocks.kind != HeldKind::Array) continue;
        if (array == "PARABEL_DATA") continue;  // a parabola is given by its X and Y
        for (std::size_t i = 0; i < blocks.size; ++i) {
            const std::string block = std::string(array) + "[" + std::to_string(i) + "]";
            // Items that are not objects are left to OtherItem in the walk.
            if (DescribeHeld(session, Join(prefix, block)).kind != HeldKind::Object) continue;
            const std::string data = block + ".DATA";
            // Absent, empty and, for a spline, single points each get a line of their own. DATA of
            // another kind gets none here.
            const HeldValue points = DescribeHeld(session, Join(prefix, data));
            if (points.kind == HeldKind::Absent)
                lines.push_back(data + ": missing: " + ContainerNoun(std::string(array) + "[]") +
                                " draws the items of its DATA array, so this one draws nothing");
            else if (points.kind == HeldKind::Array && points.size == 0)
                lines.push_back(data + ": an empty array; the block draws nothing");
            else if (array == "SPLINE_DATA" && points.kind == HeldKind::Array && points.size == 1)
                lines.push_back(data + ": one point; a spline needs at least 2, so the block draws nothing");
        }
    }
    // Empty arrays do not count as blocks, so a description with just "DATA": [] gets this line.
    if (!anyBlock)
        lines.push_back("nothing to draw: the description has no data blocks (DATA, SPLINE_DATA, PARABEL_DATA, "
                        "PARABEL, FLAECHEN_DATA, BAR_DATA, POINTS_DATA or TEXT_DATA); the chart is empty");
}

}  // namespace

std::size_t NameDistance(std::string_view a, std::string_view b) {
    const std::string x = Upper(a), y = Upper(b);
    // Optimal string alignment over three rows.
    std::vector<std::size_t> before(y.size() + 1), previous(y.size() + 1), current(y.size() + 1);
    // Row 0: making the first j characters of y out of nothing takes j insertions.
    for (std::size_t j = 0; j <= y.size(); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= x.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= y.size(); ++j) {
            const std::size_t cost = x[i - 1] == y[j - 1] ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            // Two swapped neighbours cost one edit on top of the row two back. For "PIC_WIDHT" and
            // "PIC_WIDTH" the last cell is before[7] + 1 = 0 + 1 = 1, where two substitutions
            // would give 2.
            if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1])
                current[j] = std::min(current[j], before[j - 2] + 1);
        }
        // After both swaps before holds row i - 1, previous row i, and current the oldest row,
        // free to be overwritten. Swapped in the other order, the rows would be mixed up.
        std::swap(before, previous);
        std::swap(previous, current);
    }
    // The last finished row is in previous after the swaps; for an empty x it is still row 0,
    // which gives the length of y.
    return previous[y.size()];
}

std::vector<std::string> DiagnoseDescription(const HostSession& session, const ReadRecorder& recorder,
                                             const RequestFacts& facts) {
    std::vector<std::string> lines;
    // Mismatches come first and do not depend on the picture's size: a width of the wrong kind may
    // be what the user needs to hear about.
    for (const TypeMismatch& mismatch : recorder.Mismatches()) lines.push_back(MismatchLine(mismatch));
    // A picture too small ends the request before the rest is read: every other key would look
    // unread.
    if (TooSmall(PictureOf(session, recorder.Prefix()))) return lines;

    UnreadKeys unread(session, recorder);
    // Must run before Lines, which has nothing to return until the walk has filled the visitor.
    WalkDescription(session, recorder.Prefix(), unread);
    for (std::string& line : unread.Lines()) lines.push_back(std::move(line));
    CheckNames(session, recorder, lines);
    // These lines tell what a finished chart lacks; without a file, NoFileReasons has the say.
    if (facts.fileWritten) CheckContents(session, recorder, lines);
    return lines;
}

std::vector<std::string> NoFileReasons(const HostSession& session, const std::string& prefix,
                                       const RequestFacts& facts) {
    std::vector<std::string> reasons;
    const Picture picture = PictureOf(session, prefix);
    // Does not return early: the reasons are independent, and the user gets them together.
    if (TooSmall(picture)) {
        reasons.push_back("the picture is " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                          " pixels; PIC_WIDTH and PIC_HEIGHT must be at least 16");
    }
    if (!IsOutputFormat(picture.format)) {
        // Names the place the format came from, so the user knows whether to change the command
        // line or the description.
        reasons.push_back(std::string(facts.formatOption ? "--format" : "IMAGE_FORMAT") + " \"" + picture.format +
                          "\" is not a format the plug-in writes; use one of " + OutputFormatList());
    } else {
        const bool raster = std::find(std::begin(kRasterFormats), std::end(kRasterFormats), picture.format) !=
                            std::end(kRasterFormats);
        // Widened before multiplying: 32767 x 32767 x 4 is 4294705156, too much for a 32-bit int.
        // A picture of 20000 x 15000 passes the side check but needs 1200000000 bytes, over the
        // limit of 1073741824.
        const std::int64_t w = picture.width, h = picture.height;
        if (raster && (w > kMaxRasterSide || h > kMaxRasterSide))
            reasons.push_back("a raster picture is at most 32767 pixels a side; this one is " + std::to_string(w) +
                              " x " + std::to_string(h));
        else if (raster && w * h * 4 > kMaxRasterBytes)
            reasons.push_back("a raster picture may hold at most 1 GiB of pixels (4 bytes each); " +
                              std::to_string(w) + " x " + std::to_string(h) + " needs more");
        if (picture.format == "wmf" && (w > kMaxWmfCoordinate || h > kMaxWmfCoordinate))
            reasons.push_back("a WMF picture is at most 32767 pixels a side; this one is " + std::to_string(w) + " x " +
                              std::to_string(h));
    }
    if (picture.format == "pdf") {
        // A plug-in path without a folder gives a bare file name, looked up in the current
        // directory.
        const fs::path module = fs::path(facts.pluginPath).parent_path() / "pdflibx86.so";
        std::error_code error;
        // With an error code exists does not throw; a failed look-up returns false and counts as
        // missing.
        if (!fs::exists(module, error))
            reasons.push_back("a PDF is written by the module " + module.string() +
                              ", which is missing; put pdflibx86.so beside the plug-in");
    }

    const fs::path base(facts.outputBase);
    // A base such as "chart" has no parent path and means the current directory; an empty path
    // would fail the checks below.
    const fs::path folder = base.has_parent_path() ? base.parent_path() : fs::path(".");
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    // The tests go from existence to kind to permission, so at most one folder reason is given.
    // Creating a file in a folder takes both write and search permission.
    if (!fs::exists(status))
        reasons.push_back("the output folder " + folder.string() + " does not exist");
    else if (!fs::is_directory(status))
        reasons.push_back("the output folder " + folder.string() + " is not a folder");
    else if (access(folder.c_str(), W_OK | X_OK) != 0)
        reasons.push_back("the output folder " + folder.string() + " cannot be written to");
    return reasons;
}

}  // namespace tulvar_host
