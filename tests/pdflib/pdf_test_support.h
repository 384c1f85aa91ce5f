// What the PDF tests share: a temporary folder, the independent PDF tools run as commands, and a
// reader for the pictures pdftoppm renders.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace pdf_test {

namespace fs = std::filesystem;

// Gives a test a folder of its own, runs command line tools on the files in it and reads the
// results back. TempFolder makes the folder when constructed and deletes it with its contents when
// destroyed. RunTool goes through the shell and hands back exit status and output; ExpectSoundPdf
// and RenderPage build on it, the first recording failures in the running test, the second
// returning a Picture or nothing.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::path(testing::TempDir()) / "tulvar_pdf_XXXXXX").string();
        // mkdtemp replaces the X's in the string itself. If it fails, m_path stays empty and the
        // destructor removes nothing.
        if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    }
    ~TempFolder() {
        // The overload with an error code does not throw for a failed removal, which a destructor
        // must not do.
        std::error_code ignored;
        if (!m_path.empty()) fs::remove_all(m_path, ignored);
    }
    // A copy would delete the same folder a second time, or while the other still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& Path() const { return m_path; }
    std::string File(const std::string& name) const { return (m_path / name).string(); }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_path)) names.push_back(entry.path().filename().string());
        // Directory order is unspecified; sorting lets callers compare with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path m_path;
};

inline std::string Quote(const std::string& text) {
    std::string quoted = "'";
    // Within single quotes the shell takes all but the quote itself literally. That one closes the
    // string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

struct CommandResult {
    // Stays -1 when the pipe cannot be opened, so it never passes for success.
    int status = -1;
    std::string out;
};

// Runs `program` with the arguments; standard output is kept, standard error is dropped.
inline CommandResult RunTool(const std::string& program, const std::vector<std::string>& arguments) {
    std::string command = program;
    for (const std::string& a : arguments) command.append(" ").append(Quote(a));
    command += " 2>/dev/null";
    CommandResult result;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    // The stream buffer iterators keep whitespace bytes; a file that cannot be opened gives an
    // empty vector.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The temporary stream closes at the end of the statement, so the file is complete when the
    // function returns.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// The checks every written PDF must pass: qpdf finds no fault, it has one page of the given size
// in points, and every font it uses is embedded.
inline void ExpectSoundPdf(const std::string& path, const std::string& pageSize) {
    const CommandResult check = RunTool("qpdf", {"--check", path});
    EXPECT_EQ(check.status, 0) << check.out;
    const CommandResult info = RunTool("pdfinfo", {path});
    EXPECT_EQ(info.status, 0);
    // The line end belongs to the match: without it 10 pages would pass as 1.
    EXPECT_NE(info.out.find("Pages:           1\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Page size:       " + pageSize + " pts"), std::string::npos) << info.out;
    const CommandResult fonts = RunTool("pdffonts", {path});
    EXPECT_EQ(fonts.status, 0);
    std::istringstream lines(fonts.out);
    std::string line;
    int listed = 0;
    for (int row = 0; std::getline(lines, line); ++row) {
        if (row < 2) continue;  // the heading and its rule
        ++listed;
        // Columns: name, type, encoding, then "emb" yes or no.
        std::istringstream columns(line);
        std::vector<std::string> cells{std::istream_iterator<std::string>(columns), {}};
        ASSERT_GE(cells.size(), 7u) << line;
        // Counted from the end, because a type such as "CID TrueType" splits into two cells. After
        // emb come sub, uni and the two numbers of the object id.
        EXPECT_EQ(cells[cells.size() - 5], "yes") << "not embedded: " << line;
    }
    EXPECT_GT(listed, 0) << "no fonts: " << fonts.out;
}

// A picture as pdftoppm renders a page (binary PPM), 0x00RRGGBB top-down.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline std::optional<Picture> RenderPage(const std::string& pdf, const std::string& outputBase) {
    // At 96 per inch one pixel is 0.75 points, so a page 150 points wide is 200 pixels. With
    // -singlefile the output name carries no page number.
    if (RunTool("pdftoppm", {"-r", "96", "-singlefile", pdf, outputBase}).status != 0) return std::nullopt;
    const std::vector<uint8_t> file = ReadBytes(outputBase + ".ppm");
    std::istringstream head(std::string(file.begin(), file.begin() + std::min<size_t>(file.size(), 64)));
    std::string magic;
    int w = 0, h = 0, maxValue = 0;
    head >> magic >> w >> h >> maxValue;
    // A header that fails to parse leaves zeros in the numbers, so it is refused here too.
    if (magic != "P6" || w <= 0 || h <= 0 || maxValue != 255) return std::nullopt;
    // Exactly one whitespace byte separates the maximum value from the pixels.
    const size_t start = static_cast<size_t>(head.tellg()) + 1;
    if (file.size() < start + static_cast<size_t>(w) * h * 3) return std::nullopt;
    Picture picture{w, h, {}};
    picture.pixels.reserve(static_cast<size_t>(w) * h);
    for (size_t i = start; i < start + static_cast<size_t>(w) * h * 3; i += 3)
        picture.pixels.push_back((uint32_t{file[i]} << 16) | (uint32_t{file[i + 1]} << 8) | file[i + 2]);
    return picture;
}

}  // namespace pdf_test
