// Random charts against libpng's defaults. The encoder keeps its fast file without making
// libpng's form when a sample of bands says the fast one is clearly smaller; a sample cannot see
// every picture whole, so on these charts (dotted grids of every spacing and phase over bars,
// legends and specks, built to defeat it) about one file in 1,600 still comes out larger. This
// checks that the rate stays there, and names each chart that is larger.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/encoders/image_encoder.h"
#include "tests/encoders/encoder_test_support.h"
#include "tests/encoders/libpng_reference.h"
#include "tests/encoders/random_charts.h"

namespace {

constexpr uint32_t kFirstSeed = 1000;
constexpr uint32_t kEndSeed = 3000;
// One in 290 came out larger before bands were checked one by one and the hash held four
// positions; this fails long before that.
constexpr uint32_t kChartsPerLargerFile = 500;

TEST(PngSizeSoak, FewRandomChartsComeOutLargerThanLibpngsDefaults) {
    tulvar_test::TempFolder folder;
    std::atomic<uint32_t> next = kFirstSeed;
    std::mutex report;  // guards the three below and the output
    uint32_t larger = 0;
    uint64_t ours = 0;
    uint64_t theirs = 0;
    const auto work = [&](int worker) {
        const std::string path = (folder.Path() / ("chart" + std::to_string(worker) + ".png")).string();
        for (uint32_t seed = next++; seed < kEndSeed; seed = next++) {
            const tulvar_test::Picture picture = tulvar_test::RandomChart(seed);
            const bool written = platform::EncodePng(picture.View(), path);
            const size_t reference = tulvar_test::LibpngDefaultFile(picture).size();
            const std::lock_guard lock(report);
            ASSERT_TRUE(written) << "seed " << seed;
            ASSERT_GT(reference, 0u) << "seed " << seed;
            const uintmax_t size = std::filesystem::file_size(path);
            ours += size;
            theirs += reference;
            if (size > reference) {
                ++larger;
                std::cout << "seed " << seed << ", " << picture.width << " x " << picture.height << ": " << size
                          << " bytes, libpng " << reference << "\n";
            }
        }
    };
    const int workers = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) threads.emplace_back(work, w);
    for (std::thread& t : threads) t.join();

    const uint32_t charts = kEndSeed - kFirstSeed;
    std::cout << larger << " of " << charts << " larger than libpng's; all together "
              << 100.0 * static_cast<double>(ours) / static_cast<double>(theirs) << " % of its bytes\n";
    EXPECT_LE(larger * kChartsPerLargerFile, charts);
    // Most of them compress far better than libpng's form, whichever file is kept.
    EXPECT_LT(ours * 100, theirs * 95);
}

}  // namespace
