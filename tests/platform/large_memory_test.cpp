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

// A picture must start black even when its buffer held the last chart's pixels, and a fresh
// buffer faulted in by bands must be zero to its last byte (the last band is the uneven one).
TEST_F(LargeMemoryTest, AZeroedBufferIsZeroEvenWhereAReleasedOneWasWritten) {
    const auto allZero = [](const uint8_t* bytes, size_t size) {
        return std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0; });
    };
    for (Clearing clearing : {Clearing::kZeroed, Clearing::kZeroedInParallel}) {
        for (size_t bytes : {100 * kKiB, 256 * kKiB, 1300 * kKiB, 5000 * kKiB + 17, 17000 * kKiB + 5}) {
            SCOPED_TRACE(testing::Message() << "clearing " << static_cast<int>(clearing) << ", " << bytes);
            platform::ReleaseKeptLargeMemory();
            {
                platform::LargeMemory fresh = AllocateLargeMemory(bytes, clearing);
                ASSERT_TRUE(fresh);
                EXPECT_TRUE(allZero(fresh.get(), bytes));
                std::memset(fresh.get(), 0xA5, bytes);
            }
            platform::LargeMemory reused = AllocateLargeMemory(bytes, clearing);
            ASSERT_TRUE(reused);
            EXPECT_TRUE(allZero(reused.get(), bytes));
        }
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
