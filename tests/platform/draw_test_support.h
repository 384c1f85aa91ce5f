// A small picture with both drawing sides on it, and ways to look at its pixels.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics.h"
#include "platform/raster_target.h"

namespace platform::testing {

constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;

// A Cairo picture owned for the scope.
using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// A logical font by face and height (negative: the character height), regular and upright
// unless `style` says otherwise.
struct FaceStyle {
    int weight = 400;
    bool italic = false;
    int escapement = 0;  // tenths of a degree
};
inline LogFont Face(const char* face, int height, const FaceStyle& style = {}) {
    LogFont font;
    font.SetFaceName(face);
    font.lfHeight = height;
    font.lfWeight = style.weight;
    font.lfItalic = style.italic ? 1 : 0;
    font.lfEscapement = style.escapement;
    return font;
}

// Pixels as 0xRRGGBB, which is not the COLORREF byte order.
constexpr uint32_t Rgb(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

class Canvas {
public:
    Canvas(int width, int height) : target(RasterTarget::Create(width, height)) {
        EXPECT_NE(target, nullptr);
        graphics = std::make_unique<Graphics>(*target);
    }

    uint32_t At(int x, int y) {
        const ImageView image = target->Image();
        const auto* row = reinterpret_cast<const uint8_t*>(image.pixels) + y * image.stride;
        return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
    }
    bool IsSet(int x, int y) { return At(x, y) != kBlack; }
    int Width() { return target->Image().width; }
    int Height() { return target->Image().height; }

    // The box of every pixel that is not black, right and bottom exclusive; empty when none.
    Rect InkBox(uint32_t background = kBlack) {
        Rect box{Width(), Height(), 0, 0};
        for (int y = 0; y < Height(); ++y)
            for (int x = 0; x < Width(); ++x)
                if (At(x, y) != background) {
                    box.left = std::min(box.left, x);
                    box.top = std::min(box.top, y);
                    box.right = std::max(box.right, x + 1);
                    box.bottom = std::max(box.bottom, y + 1);
                }
        if (box.right <= box.left) return Rect{};
        return box;
    }
    int Count(uint32_t color) {
        int n = 0;
        for (int y = 0; y < Height(); ++y)
            for (int x = 0; x < Width(); ++x) n += At(x, y) == color;
        return n;
    }
    // Lengths of alternating runs along row y between x0 and x1, starting with an "on" run.
    std::vector<int> RowRuns(int y, int x0, int x1) {
        std::vector<int> runs;
        bool on = true;
        int length = 0;
        for (int x = x0; x < x1; ++x) {
            if (IsSet(x, y) == on) {
                ++length;
            } else {
                runs.push_back(length);
                on = !on;
                length = 1;
            }
        }
        runs.push_back(length);
        return runs;
    }
    // For a person to look at while working on the layer; tests never compare files.
    void SavePng(const std::string& path) {
        const ImageView image = target->Image();
        cairo_surface_t* s = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(image.pixels)), CAIRO_FORMAT_RGB24, image.width,
            image.height, static_cast<int>(image.stride));
        cairo_surface_write_to_png(s, path.c_str());
        cairo_surface_destroy(s);
    }

    std::unique_ptr<RasterTarget> target;
    std::unique_ptr<Graphics> graphics;
};

// The device context of a canvas, handed out for the scope.
class CanvasDc {
public:
    explicit CanvasDc(Canvas& canvas) : m_graphics(*canvas.graphics), dc(*m_graphics.GetDC()) {}
    ~CanvasDc() { m_graphics.ReleaseDC(&dc); }

private:
    Graphics& m_graphics;

public:
    DeviceContext& dc;
};

}  // namespace platform::testing
