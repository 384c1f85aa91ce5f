// Pictures as the drawing layer hands them to the encoders, and a folder for the files they write.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/encoders/image_encoder.h"

namespace tulvar_test {

// Rows longer than the picture (the extra pixels hold a colour that must never appear) and junk
// in the unused top byte: neither may show in a file.
struct Picture {
    std::string name;
    int width = 0;
    int height = 0;
    int rowPixels = 0;
    std::vector<uint32_t> storage;

    platform::ImageView View() const {
        return platform::ImageView{width, height, static_cast<ptrdiff_t>(rowPixels) * 4, storage.data()};
    }
    uint32_t Colour(int x, int y) const { return storage[static_cast<size_t>(y) * rowPixels + x] & 0xFFFFFFu; }
    // Row y as 8-bit RGB bytes, as a PNG's unfiltered row holds them.
    void RgbRow(int y, uint8_t* out) const {
        for (int x = 0; x < width; ++x) {
            const uint32_t c = Colour(x, y);
            out[3 * x] = static_cast<uint8_t>(c >> 16);
            out[3 * x + 1] = static_cast<uint8_t>(c >> 8);
            out[3 * x + 2] = static_cast<uint8_t>(c);
        }
    }
    size_t DistinctColours() const {
        std::set<uint32_t> colours;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) colours.insert(Colour(x, y));
        return colours.size();
    }
};

inline constexpr uint32_t kStrideJunk = 0x00FF00FFu;

inline Picture MakePicture(std::string name, int width, int height, const std::function<uint32_t(int, int)>& colourAt) {
    Picture p{std::move(name), width, height, width + 3, {}};
    p.storage.assign(static_cast<size_t>(p.rowPixels) * height, kStrideJunk);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t junk = static_cast<uint32_t>((x * 7 + y * 13) & 0xFF) << 24;
            p.storage[static_cast<size_t>(y) * p.rowPixels + x] = junk | (colourAt(x, y) & 0xFFFFFFu);
        }
    }
    return p;
}
inline Picture MakePicture(int width, int height, const std::function<uint32_t(int, int)>& colourAt) {
    return MakePicture("", width, height, colourAt);
}

// A fresh folder under the test's temporary folder, removed with what it holds (also when a
// test made it read-only).
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::path(testing::TempDir()) / "tulvar-enc-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace tulvar_test
