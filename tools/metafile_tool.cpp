// tulvar-metafile: a look into the metafiles tulvar writes, for people. "dump" lists the records,
// "play" draws the file with our player and writes the picture as a PNG.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "platform/encoders/image_encoder.h"
#include "platform/metafile_reader/metafile_dump.h"
#include "platform/metafile_reader/metafile_parser.h"
#include "platform/metafile_reader/metafile_player.h"
#include "platform/raster_target.h"

namespace {

namespace reader = platform::metafile_reader;

// Control runs from main through Run, which picks the command by its first argument, to Dump or
// Play, and both get their input through Load. Each of these but Load returns the process exit
// status. Usage and Fail print to stderr and hand back 1 or 2, so a caller reports a problem and
// ends in a single return. Load passes its errors up as strings inside a variant, and standard
// exceptions end in main.
constexpr const char kUsage[] =
    "usage: tulvar-metafile dump FILE\n"
    "       tulvar-metafile play FILE OUT.png [--size WxH]\n"
    "\n"
    "dump  prints every record of an enhanced metafile, EMF+ records indented below their comment\n"
    "play  draws the file with tulvar's player (EMF+ records when the file has them) and writes\n"
    "      a PNG; the size defaults to the picture's frame at 96 pixels per inch\n"
    "\n"
    "exit status: 0 done, 1 bad usage, 2 the file could not be read, parsed or written\n";

int Usage(const std::string& problem) {
    // An empty problem prints the usage text alone, which is what Run asks for when there are no
    // arguments.
    if (!problem.empty()) std::fprintf(stderr, "tulvar-metafile: %s\n", problem.c_str());
    std::fputs(kUsage, stderr);
    return 1;
}

int Fail(const std::string& problem) {
    std::fprintf(stderr, "tulvar-metafile: %s\n", problem.c_str());
    return 2;
}

// A side of "WxH": decimal digits only, 1 .. the raster limit.
bool ParseSide(std::string_view text, int& side) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), side);
    // The end check refuses trailing characters, as in "640px", and the lower bound refuses the
    // minus sign that from_chars accepts. A number too large for int arrives here as an error.
    return error == std::errc{} && end == text.data() + text.size() && side >= 1 && side <= platform::kMaxRasterSide;
}

bool ParseSize(std::string_view text, int& width, int& height) {
    const size_t x = text.find('x');
    // The split is at the first x, so "640x480" gives 640 and 480, while in "1x2x3" the second
    // part is "2x3" and fails in ParseSide.
    return x != std::string_view::npos && ParseSide(text.substr(0, x), width) && ParseSide(text.substr(x + 1), height);
}

// The frame (hundredths of a millimetre) in pixels of the reference device; the bounds when the
// frame is empty.
int FrameSide(int32_t low, int32_t high, int32_t device, int32_t millimetres, int32_t boundsLow, int32_t boundsHigh) {
    const double perMm = device > 0 && millimetres > 0 ? double(device) / millimetres : 96 / 25.4;
    // The subtraction is done in double because two int32_t extremes could overflow. With 1920
    // pixels over 508 mm, a frame from 0 to 10000 is 100 mm and gives 378 pixels.
    double side = std::round((double(high) - low) * perMm / 100);
    // Also taken when the frame is reversed or rounds to less than a pixel. The bounds include
    // both ends, hence the + 1: 0 to 99 is 100 pixels.
    if (!(side >= 1)) side = double(boundsHigh) - boundsLow + 1;
    if (!(side >= 1)) return 1;
    // The limit is applied before the cast, since converting a double outside int's range is
    // undefined.
    return side > platform::kMaxRasterSide ? platform::kMaxRasterSide : static_cast<int>(side);
}

std::variant<reader::ParsedMetafile, std::string> Load(const std::string& path) {
    auto bytes = reader::ReadFile(path);
    if (auto* error = std::get_if<std::string>(&bytes)) return path + ": " + *error;
    auto parsed = reader::ParseMetafile(std::get<std::vector<uint8_t>>(bytes));
    if (auto* error = std::get_if<std::string>(&parsed)) return path + ": " + *error;
    // std::get yields an lvalue here, so without the move the whole parsed metafile would be
    // copied.
    return std::move(std::get<reader::ParsedMetafile>(parsed));
}

int Dump(const std::string& path) {
    auto loaded = Load(path);
    if (auto* error = std::get_if<std::string>(&loaded)) return Fail(*error);
    const std::string text = reader::DumpMetafile(std::get<reader::ParsedMetafile>(loaded));
    // Output is buffered, so a full disk may show only at the flush; without it the tool could
    // report success for a cut-off dump.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        return Fail("cannot write the dump");
    return 0;
}

int Play(const std::vector<std::string>& arguments) {
    const std::string& path = arguments[1];
    const std::string& out = arguments[2];
    int width = 0, height = 0;
    // Run has checked that both file names are there, so options start at index 3. A repeated
    // --size replaces the earlier one.
    for (size_t i = 3; i < arguments.size(); ++i) {
        if (arguments[i] == "--size" && i + 1 < arguments.size()) {
            if (!ParseSize(arguments[++i], width, height))
                return Usage("--size wants WxH, each side 1 to " + std::to_string(platform::kMaxRasterSide));
        } else {
            return Usage("unknown argument \"" + arguments[i] + "\"");
        }
    }
    auto loaded = Load(path);
    if (auto* error = std::get_if<std::string>(&loaded)) return Fail(*error);
    const reader::ParsedMetafile& metafile = std::get<reader::ParsedMetafile>(loaded);
    // Zero means no --size was given, as ParseSide admits nothing below 1.
    if (width == 0) {
        const auto& h = metafile.header;
        width = FrameSide(h.Frame.left, h.Frame.right, h.Device.cx, h.Millimeters.cx, h.Bounds.left, h.Bounds.right);
        height = FrameSide(h.Frame.top, h.Frame.bottom, h.Device.cy, h.Millimeters.cy, h.Bounds.top, h.Bounds.bottom);
    }
    auto picture = reader::PlayMetafile(metafile, width, height);
    if (!picture) return Fail("cannot make a picture of " + std::to_string(width) + "x" + std::to_string(height));
    if (!platform::EncodePng(picture->Image(), out)) return Fail(out + ": cannot be written");
    return 0;
}

int Run(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return Usage("");
    const std::string& command = arguments[0];
    if (command == "--help" || command == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == "dump") return arguments.size() == 2 ? Dump(arguments[1]) : Usage("dump wants one FILE");
    if (command == "play") return arguments.size() >= 3 ? Play(arguments) : Usage("play wants FILE and OUT.png");
    return Usage("unknown command \"" + command + "\"");
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // Skips the program name; with argc 0 the range is empty and Run prints the usage.
        return Run(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}
