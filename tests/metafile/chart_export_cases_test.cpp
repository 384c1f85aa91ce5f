// The chart's metafile exports as a caller sees them: the format chosen, the graphics mode kept,
// the files left in the folder, paths of every kind, and failures that leave nothing behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <variant>

#include "platform/metafile_reader/metafile_parser.h"
#include "tests/metafile/chart_sample.h"
#include "tests/metafile/metafile_test_support.h"

namespace {

namespace fs = std::filesystem;
namespace reader = platform::metafile_reader;
using chart_sample::SampleChart;
using platform::metafile::testing::ReadFile;
using platform::metafile::testing::TempDir;
using platform::metafile::testing::U16;
using platform::metafile::testing::U32;

enum class Kind { Nothing, Emf, EmfPlusDual, Wmf };

// Judges a file by its content, not its extension: the placeable key at the start means WMF, and
// anything else must parse as an enhanced metafile, whose dual flag tells the two forms apart. An
// absent file is Nothing without a failure; one that does not parse is Nothing with a failure
// added.
Kind KindOf(const std::string& path) {
    if (!fs::is_regular_file(path)) return Kind::Nothing;
    const std::vector<uint8_t> bytes = ReadFile(path);
    // The size is tested first, because the checksum read below ends at byte 22.
    if (bytes.size() >= 22 && U32(bytes, 0) == 0x9AC6CDD7u) {
        uint16_t checksum = 0;
        // XOR of the ten 16-bit words before the checksum. The key alone gives 0xCDD7 ^ 0x9AC6 =
        // 0x5711, and the other eight words are folded into that. A mismatch fails the test, yet
        // the file still counts as Wmf.
        for (size_t i = 0; i < 20; i += 2) checksum ^= U16(bytes, i);
        EXPECT_EQ(U16(bytes, 20), checksum) << "placeable header checksum of " << path;
        return Kind::Wmf;
    }
    auto parsed = reader::ParseMetafile(bytes);
    if (auto* error = std::get_if<std::string>(&parsed)) {
        ADD_FAILURE() << path << ": " << *error;
        return Kind::Nothing;
    }
    return std::get<reader::ParsedMetafile>(parsed).emfPlusDual ? Kind::EmfPlusDual : Kind::Emf;
}

// Names are relative to the folder and sorted, since the iteration order is unspecified.
// Subfolders are searched but not listed themselves, and a folder that does not exist throws.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_directory()) names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

struct PathCase {
    const char* name;
    const char* format;
    const char* file;
    Kind written;
    // GoogleTest finds this by argument-dependent lookup and prints the name instead of the
    // struct's raw bytes.
    friend void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }
};

class MetafilePaths : public ::testing::TestWithParam<PathCase> {};

// The folder afterwards holds the one file asked for, of the kind asked for: "wmf" leaves no
// enhanced metafile beside it, and "EMF+" is the dual form.
TEST_P(MetafilePaths, WriteExactlyTheFileAskedFor) {
    const PathCase& c = GetParam();
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "out").c_str(), 0755), 0);
    for (bool gdiPlus : {false, true}) {
        SCOPED_TRACE(gdiPlus ? "GDI+ chart" : "GDI chart");
        SampleChart sample;
        sample.chart.m_bGdiPlus = gdiPlus;
        const std::string path = dir / (std::string("out/") + c.file);
        ASSERT_TRUE(sample.chart.Export(path, c.format));
        EXPECT_EQ(KindOf(path), c.written);
        EXPECT_EQ(FilesIn(dir / "out"), std::vector<std::string>{c.file});
        EXPECT_EQ(sample.chart.m_bGdiPlus, gdiPlus) << "the export keeps the chart's graphics mode";
        EXPECT_FALSE(sample.chart.m_bRecording);
        // Both passes use the same path, so the first file has to go, or the second pass could be
        // satisfied by a leftover.
        fs::remove(path);
    }
}

// An empty format leaves the choice to the path, and ".WMF" shows that the extension's case does
// not matter. The names without an extension must come out exactly as given, with nothing
// appended. In the escaped names the dot ends the last hex escape; a hex digit in its place would
// be read as part of it.
INSTANTIATE_TEST_SUITE_P(
    Cases, MetafilePaths,
    ::testing::Values(PathCase{"EmfPlusInUpperCase", "EMF+", "chart.emf", Kind::EmfPlusDual},
                      PathCase{"EmfInMixedCase", "Emf", "chart.emf", Kind::Emf},
                      PathCase{"WmfLeavesNoEmf", "wmf", "chart.wmf", Kind::Wmf},
                      PathCase{"FormatFromThePath", "", "chart.WMF", Kind::Wmf},
                      PathCase{"EmfWithSpaces", "emf", "my chart 1.emf", Kind::Emf},
                      PathCase{"EmfPlusWithSpaces", "emf+", "my chart 1.emf", Kind::EmfPlusDual},
                      PathCase{"WmfWithSpaces", "wmf", "my chart 1.wmf", Kind::Wmf},
                      PathCase{"EmfNonAscii", "emf", "Kennlinie \xC3\xBC\xE2\x82\xAC\xE6\xB0\xB4.emf", Kind::Emf},
                      PathCase{"EmfPlusNonAscii", "emf+", "Kennlinie \xC3\xBC\xE2\x82\xAC\xE6\xB0\xB4.emf",
                               Kind::EmfPlusDual},
                      PathCase{"WmfNonAscii", "wmf", "Kennlinie \xC3\xBC\xE2\x82\xAC\xE6\xB0\xB4.wmf", Kind::Wmf},
                      PathCase{"EmfNoExtension", "emf", "chart", Kind::Emf},
                      PathCase{"EmfPlusNoExtension", "emf+", "chart", Kind::EmfPlusDual},
                      PathCase{"WmfNoExtension", "wmf", "chart", Kind::Wmf}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    const char* format;
    int width, height;
    const char* file;
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class MetafileFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(MetafileFailures, ReportFalseAndLeaveNothing) {
    const FailureCase& c = GetParam();
    TempDir dir;
    // Made before the export, so that FilesIn has a folder to walk even when nothing was written.
    ASSERT_EQ(::mkdir((dir / "out").c_str(), 0755), 0);
    SampleChart sample(c.width, c.height);
    EXPECT_FALSE(sample.chart.Export(dir / (std::string("out/") + c.file), c.format));
    EXPECT_EQ(FilesIn(dir / "out"), std::vector<std::string>{});
    EXPECT_FALSE(sample.chart.m_bRecording);
}

// 40000 is above 32767, the largest signed 16-bit value, and each side is tried alone with the
// other at 100. The missing-folder cases use 640 by 400, so the size cannot be what makes them
// fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, MetafileFailures,
    ::testing::Values(
        // 16-bit coordinates cannot hold the picture; its EMF is not left behind either.
        FailureCase{"WmfBeyondSixteenBits", "wmf", 40000, 100, "wide.wmf"},
        FailureCase{"WmfBeyondSixteenBitsHigh", "wmf", 100, 40000, "tall.wmf"},
        FailureCase{"EmfIntoAMissingFolder", "emf", 640, 400, "missing/chart.emf"},
        FailureCase{"EmfPlusIntoAMissingFolder", "emf+", 640, 400, "missing/chart.emf"},
        FailureCase{"WmfIntoAMissingFolder", "wmf", 640, 400, "missing/chart.wmf"}),
    [](const auto& info) { return std::string(info.param.name); });

// An enhanced metafile has 32-bit coordinates: the picture a WMF cannot hold is written.
TEST(MetafileWide, EmfHoldsWhatAWmfCannot) {
    TempDir dir;
    SampleChart sample(40000, 100);
    for (const char* format : {"emf", "emf+"}) {
        // The second format writes over the first one's file. Only a readable metafile is asked
        // for here; MetafilePaths checks which form each format gives.
        const std::string path = dir / "wide.emf";
        ASSERT_TRUE(sample.chart.Export(path, format)) << format;
        EXPECT_NE(KindOf(path), Kind::Nothing) << format;
    }
}

}  // namespace
