// Large buffers are reused across charts: what a reused buffer holds and which buffer is reused.
#include "platform/large_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using platform::AllocateLargeMemory;
using platform::Clearing;

constexpr size_t kKiB = 1024;

class LargeMemoryTest : public testing::Test {
protected:
    void SetUp() override { platform::ReleaseKeptLargeMemory(); }
    void TearDown() override { platform::ReleaseKeptLargeMemory(); }
};

// A picture must start black even when its buffer held the last chart's pixels.
TEST_F(LargeMemoryTest, AZeroedBufferIsZeroEvenWhereAReleasedOneWasWritten) {
    for (size_t bytes : {100 * kKiB, 256 * kKiB, 1300 * kKiB, 5000 * kKiB + 17}) {
        SCOPED_TRACE(bytes);
        {
            platform::LargeMemory dirty = AllocateLargeMemory(bytes, Clearing::kUncleared);
            ASSERT_TRUE(dirty);
            std::memset(dirty.get(), 0xA5, bytes);
        }
        platform::LargeMemory clean = AllocateLargeMemory(bytes, Clearing::kZeroed);
        ASSERT_TRUE(clean);
        EXPECT_TRUE(std::all_of(clean.get(), clean.get() + bytes, [](uint8_t b) { return b == 0; }));
    }
}

TEST_F(LargeMemoryTest, ABufferOfAboutTheSameSizeReusesTheReleasedMapping) {
    uint8_t* first = nullptr;
    {
        platform::LargeMemory picture = AllocateLargeMemory(1800 * kKiB, Clearing::kZeroed);
        ASSERT_TRUE(picture);
        first = picture.get();
    }
    platform::LargeMemory again = AllocateLargeMemory(1700 * kKiB, Clearing::kUncleared);
    EXPECT_EQ(again.get(), first);
    // Written to its end: the reused mapping is large enough.
    std::memset(again.get(), 1, 1700 * kKiB);
}

// A small buffer must not hold on to a large mapping, nor a large buffer get a small one.
TEST_F(LargeMemoryTest, AMappingIsNotReusedForAMuchSmallerOrALargerBuffer) {
    uint8_t* large = nullptr;
    {
        platform::LargeMemory buffer = AllocateLargeMemory(4000 * kKiB, Clearing::kUncleared);
        ASSERT_TRUE(buffer);
        large = buffer.get();
    }
    platform::LargeMemory small = AllocateLargeMemory(1000 * kKiB, Clearing::kUncleared);
    EXPECT_NE(small.get(), large);
    uint8_t* smallAt = small.get();
    small.reset();
    platform::LargeMemory larger = AllocateLargeMemory(4100 * kKiB, Clearing::kUncleared);
    ASSERT_TRUE(larger);
    EXPECT_NE(larger.get(), large);
    EXPECT_NE(larger.get(), smallAt);
    std::memset(larger.get(), 1, 4100 * kKiB);
}

}  // namespace
