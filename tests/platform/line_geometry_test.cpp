// Dashing of the graphics side's lines: the pattern runs on, and hostile lengths stay cheap.
#include <gtest/gtest.h>

#include <vector>

#include "platform/line_geometry.h"

namespace platform {
namespace {

struct DashCase {
    const char* name;
    double length;
    size_t pieces;  // dashes drawn
};

TEST(DashPolyline, DrawsEveryDashUntilThereAreMoreThanAnyPictureShows) {
    const std::vector<double> pattern = {2, 2};
    const BoxD box{-10, -10, 2e6, 10};
    for (const DashCase& c : {DashCase{"short", 99, 25}, DashCase{"pictureWide", 32767, 8192},
                              DashCase{"farBeyondAnyPicture", 1e6, 1}}) {
        SCOPED_TRACE(c.name);
        const std::vector<Vec2> line = {Vec2{0, 0}, Vec2{c.length, 0}};
        EXPECT_EQ(DashPolyline(line, pattern, box).pieces.size(), c.pieces);
    }
}

}  // namespace
}  // namespace platform
