// A small picture with both drawing sides on it, and ways to look at its pixels.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/graphics.h"
#include "platform/line_geometry.h"
#include "platform/raster_target.h"

namespace platform::testing {

constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;

// A Cairo picture owned for the scope.
using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

inline Surface ImageSurface(cairo_format_t format, int width, int height) {
    return Surface(cairo_image_surface_create(format, width, height), &cairo_surface_destroy);
}

// Pixels that differ between two image surfaces of one size and format; the unused byte of
// RGB24 is not compared.
inline int DifferingPixels(cairo_surface_t* a, cairo_surface_t* b) {
    cairo_surface_flush(a);
    cairo_surface_flush(b);
    const unsigned char* pa = cairo_image_surface_get_data(a);
    const unsigned char* pb = cairo_image_surface_get_data(b);
    const int stride = cairo_image_surface_get_stride(a);
    const bool bytes = cairo_image_surface_get_format(a) == CAIRO_FORMAT_A8;
    const uint32_t mask = cairo_image_surface_get_format(a) == CAIRO_FORMAT_RGB24 ? 0xFFFFFF : 0xFFFFFFFF;
    int n = 0;
    for (int y = 0; y < cairo_image_surface_get_height(a); ++y) {
        const unsigned char* ra = pa + y * stride;
        const unsigned char* rb = pb + y * stride;
        for (int x = 0; x < cairo_image_surface_get_width(a); ++x) {
            if (bytes) n += ra[x] != rb[x];
            else n += (reinterpret_cast<const uint32_t*>(ra)[x] & mask) != (reinterpret_cast<const uint32_t*>(rb)[x] & mask);
        }
    }
    return n;
}

// A pen as Cairo strokes with it, without antialiasing.
struct StrokePen {
    double width;
    cairo_line_cap_t cap;
    cairo_line_join_t join;
};
inline void UsePen(cairo_t* cr, const StrokePen& pen) {
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, pen.width);
    cairo_set_line_cap(cr, pen.cap);
    cairo_set_line_join(cr, pen.join);
}
// How far the pen's ink reaches beyond an end point, and beyond a joint (with `cr`'s miter limit).
inline double CapReach(const StrokePen& pen) {
    return pen.cap == CAIRO_LINE_CAP_SQUARE ? pen.width / 2 * std::sqrt(2.0) : pen.width / 2;
}
inline double JoinReach(cairo_t* cr, const StrokePen& pen) {
    return pen.join == CAIRO_LINE_JOIN_MITER ? pen.width / 2 * cairo_get_miter_limit(cr) : pen.width / 2;
}
inline void AddPolyline(cairo_t* cr, std::span<const Vec2> points) {
    cairo_move_to(cr, points[0].x, points[0].y);
    for (size_t k = 1; k < points.size(); ++k) cairo_line_to(cr, points[k].x, points[k].y);
}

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
