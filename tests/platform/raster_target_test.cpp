// Making the raster picture: limits, clean failure, and a picture that starts black.
#include <gtest/gtest.h>

#include "platform/graphics.h"
#include "platform/raster_target.h"

namespace platform {
namespace {

// Checks which picture sizes RasterTarget accepts, that a refused size yields a null pointer, and
// that a new picture is black. A scratch target, in contrast, takes sizes beyond those limits
// because it has no pixels, yet still measures text and accepts drawing through a device context.
struct SizeCase {
    int width, height;
    friend void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.width << "x" << c.height; }
    bool made;
};

class RasterSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(RasterSizes, FailCleanlyBeyondTheLimits) {
    const SizeCase& c = GetParam();
    auto target = RasterTarget::Create(c.width, c.height);
    ASSERT_EQ(target != nullptr, c.made);
    if (!target) return;
    const ImageView image = target->Image();
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_GE(image.stride, static_cast<ptrdiff_t>(c.width) * 4);
    // Nothing painted yet: every pixel is black (the first and last row are enough to look at).
    for (int y : {0, c.height - 1}) {
        // The stride counts bytes and may exceed width * 4, so the row is found through a byte
        // pointer before it is read as 32-bit pixels.
        const auto* row = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(image.pixels) + y * image.stride);
        // The mask ignores the top byte, which holds no colour. Asserting stops at the first bad
        // pixel instead of reporting thousands.
        for (int x = 0; x < c.width; ++x) ASSERT_EQ(row[x] & 0xFFFFFF, 0u);
    }
}

// Each side may be at most 32767. 16384 * 16384 * 4 is exactly 1 GiB; one more column adds 65536
// bytes and must fail.
INSTANTIATE_TEST_SUITE_P(Sizes, RasterSizes,
                         ::testing::Values(SizeCase{1, 1, true}, SizeCase{32767, 2, true}, SizeCase{3, 32767, true},
                                           SizeCase{32768, 1, false}, SizeCase{1, 32768, false},
                                           // 4 bytes a pixel: at most 1 GiB of them.
                                           SizeCase{16384, 16384, true}, SizeCase{16385, 16384, false},
                                           SizeCase{32767, 8192, true}, SizeCase{32767, 8193, false},
                                           SizeCase{32767, 32767, false},
                                           SizeCase{100000, 100000, false}, SizeCase{0, 10, false}, SizeCase{10, -3, false}));

TEST(ScratchTarget, MeasuresTextAndReportsItsBoxWithoutPixels) {
    auto scratch = RasterTarget::CreateScratch(100000, 80000);
    ASSERT_NE(scratch, nullptr);
    EXPECT_EQ(scratch->Image().pixels, nullptr);
    Graphics graphics(*scratch);
    DeviceContext* dc = graphics.GetDC();
    Rect box;
    EXPECT_EQ(dc->GetClipBox(box), SIMPLEREGION);
    // The clip box has to report the requested size even though no memory stands behind it.
    EXPECT_EQ(box, (Rect{0, 0, 100000, 80000}));
    Size size;
    dc->GetTextExtentPoint32W(u"12.5", size);
    EXPECT_GT(size.cx, 0);
    EXPECT_GT(size.cy, 0);
    EXPECT_TRUE(dc->Rectangle(0, 0, 50, 50)) << "drawing is accepted and goes nowhere";
    graphics.ReleaseDC(dc);
}

}  // namespace
}  // namespace platform
