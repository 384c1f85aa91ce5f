// Chart-like pictures drawn at random from a seed: dotted grids at random spacings and phases,
// flat and hatched bars, legends of 100 to 500 colours, antialiased curves, specks and a stretch
// of fine texture, 200 to 2000 pixels wide. Each seed picks some of them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tests/encoders/encoder_test_support.h"

namespace tulvar_test {

// Paints layers over a white pixel buffer, later ones covering earlier ones, then passes the
// pixels to MakePicture. One generator supplies the size, the choice of layers and their details
// in turn, so a draw added, removed or moved changes what follows it, and a test that names a seed
// gets another chart.
inline Picture RandomChart(uint32_t seed) {
    uint32_t state = seed;
    const auto draw = [&](int n) {
        // The state wraps modulo 2^32. The low eight bits are dropped because the low bits of such
        // a generator repeat after short periods. n must be positive.
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 8) % static_cast<uint32_t>(n));
    };
    const auto rgb = [](int r, int g, int b) {
        const auto c = [](int v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
        return c(r) << 16 | c(g) << 8 | c(b);
    };
    const int width = 200 + draw(1800);
    const int height = 150 + draw(1300);
    // Each bit turns on one layer, and bit 0 is forced, so the grid is always drawn. A draw of 36
    // becomes 37: grid, legend and texture.
    const int features = draw(64) | 1;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, rgb(255, 255, 255));
    const auto at = [&](int x, int y) -> uint32_t& { return pixels[static_cast<size_t>(y) * width + x]; };
    const auto put = [&](int x, int y, uint32_t c) {
        if (x >= 0 && y >= 0 && x < width && y < height) at(x, y) = c;
    };
    if (features & 1) {  // a dotted grid
        const int period = 1 + draw(3);
        const int dot = 1 + draw(3);
        const int gap = 1 + draw(3);
        const int phase = draw(2);
        const uint32_t grid = rgb(150 + draw(80), 150 + draw(80), 150 + draw(80));
        const int spacing = draw(4) == 0 ? 1 : period * (1 + draw(20));
        // The step is drawn anew after each grid row, so the rows fall unevenly. Both steps are at
        // least 1, which ends the loop.
        for (int y = 0; y < height; y += draw(3) == 0 ? period : spacing) {
            for (int x = 0; x < width; ++x) {
                // Phase 1 moves the dots one pixel left on each row down: dot 2 and gap 1 cover x
                // = 0, 1, 3 on row 0 and x = 0, 2, 3 on row 1.
                if ((x + phase * y) % (dot + gap) < dot) put(x, y, grid);
            }
        }
    }
    if (features & 2) {  // bars, some hatched
        const int bars = 3 + draw(40);
        const int barWidth = std::max(2, width / (bars * 2));
        for (int b = 0; b < bars; ++b) {
            const int left = b * width / bars;
            const int top = draw(height);
            const uint32_t colour = rgb(draw(256), draw(256), draw(256));
            const bool hatched = draw(3) == 0;
            for (int y = top; y < height; ++y) {
                for (int x = left; x < left + barWidth && x < width; ++x) {
                    if (!hatched || (x + y) % 4 == 0) put(x, y, colour);
                }
            }
        }
    }
    if (features & 4) {  // a legend of swatches
        const int colours = 100 + draw(400);
        const int size = 4 + draw(14);
        const int perLine = std::max(1, (width - 20) / (size * 2));
        for (int i = 0; i < colours; ++i) {
            const int left = 10 + (i % perLine) * size * 2;
            // Lines stack upward from the bottom. Width 600 and size 10 give 29 swatches a line,
            // so swatch 29 starts the second, at height - 50. Lines that pass the top edge are
            // clipped by put.
            const int top = height - 10 - (1 + i / perLine) * size * 2;
            const uint32_t colour = rgb(i * 37 % 256, i * 101 % 256, i * 7 % 256);
            for (int y = top; y < top + size; ++y) {
                for (int x = left; x < left + size; ++x) put(x, y, colour);
            }
        }
    }
    if (features & 8) {  // antialiased wavy curves
        const int curves = 1 + draw(6);
        for (int l = 0; l < curves; ++l) {
            const double offset = draw(1000) / 1000.0 * height;
            const double slope = (draw(2000) - 1000) / 1000.0;
            const double frequency = draw(100) / 1000.0;
            const uint32_t c = rgb(draw(200), draw(200), draw(200));
            for (int x = 0; x < width; ++x) {
                const double centre = offset + slope * x + 30 * std::sin(frequency * x);
                for (int y = static_cast<int>(centre) - 2; y <= static_cast<int>(centre) + 2; ++y) {
                    const double d = std::abs(y - centre);
                    // Must precede the read below: unlike put, at does not check bounds.
                    if (d >= 2 || y < 0 || y >= height) continue;
                    // Cover falls from 255 on the centre to 127 one pixel away, where a black
                    // curve over white gives 128.
                    const int cover = static_cast<int>(255 * (1 - d / 2));
                    const uint32_t o = at(x, y);
                    const auto mix = [&](int shift) {
                        return (static_cast<int>(o >> shift & 255) * (255 - cover) +
                                static_cast<int>(c >> shift & 255) * cover) / 255;
                    };
                    put(x, y, rgb(mix(16), mix(8), mix(0)));
                }
            }
        }
    }
    if (features & 16) {  // specks, as of text
        const int specks = 200 + draw(3000);
        for (int i = 0; i < specks; ++i) {
            const int x = draw(width);
            const int y = draw(height);
            const uint32_t c = rgb(draw(256), draw(256), draw(256));
            for (int k = 0, n = 1 + draw(6); k < n; ++k) put(x + k, y, c);
        }
    }
    if (features & 32) {  // a stretch of fine, many-coloured texture
        const int top = draw(height);
        const int end = std::min(height, top + 10 + draw(200));
        for (int y = top; y < end; ++y) {
            for (int x = 0; x < width; ++x) {
                // As 7 is prime, rows at multiples of 7 are filled and the others get every
                // seventh pixel.
                if (x * y % 7 == 0) put(x, y, rgb(x % 256, y % 256, (x + y) % 256));
            }
        }
    }
    return MakePicture(width, height, [&](int x, int y) { return at(x, y); });
}

}  // namespace tulvar_test
