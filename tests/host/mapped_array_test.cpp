// The growing array under the tree: its values survive growing in place, moving into a mapping
// that an earlier array let go of, and being copied.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "host/mapped_array.h"

namespace tulvar_host {
namespace {

// One page, just past it, and many grown pages; each size twice, so that the arrays of the second
// round grow into the mappings of the first, which still hold their old values.
constexpr std::size_t kSizes[] = {1, 512, 513, 300000, 1, 512, 513, 300000};

void ExpectCounting(const MappedArray<std::uint64_t>& array, std::size_t size) {
    ASSERT_EQ(array.size(), size);
    for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(array[i], i * 7) << "at " << i << " of " << size;
}

TEST(MappedArray, KeepsItsValuesWhereverItGrows) {
    for (const std::size_t size : kSizes) {
        MappedArray<std::uint64_t> pushed;
        for (std::size_t i = 0; i < size; ++i) pushed.push_back(i * 7);
        ExpectCounting(pushed, size);

        MappedArray<std::uint64_t> appended;
        appended.push_back(0);
        std::uint64_t* added = appended.Append(size - 1);
        for (std::size_t i = 1; i < size; ++i) added[i - 1] = i * 7;
        ExpectCounting(appended, size);

        MappedArray<std::uint64_t> copy(pushed);
        pushed[0] = 1;
        ExpectCounting(copy, size);
        MappedArray<std::uint64_t> moved(std::move(copy));
        ExpectCounting(moved, size);
        copy = moved;  // a copy assigned over an emptied array
        ExpectCounting(copy, size);
        moved = MappedArray<std::uint64_t>();
        EXPECT_TRUE(moved.empty());
    }
}

}  // namespace
}  // namespace tulvar_host
