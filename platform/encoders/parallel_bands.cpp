/*
 * Splits work into bands by its size and the processor affinity mask, then runs them on helper
 * threads, with the calling thread taking band 0 before it waits.
 */
#include "platform/encoders/parallel_bands.h"

#include <sched.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace platform::encoders {

namespace {

size_t ProcessorsToRunOn() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return static_cast<size_t>(std::max(1, CPU_COUNT(&set)));
}

}  // namespace

size_t BandsFor(size_t bytes) {
    // Computed on the first call only, so a later affinity change goes unnoticed.
    static const size_t processors = ProcessorsToRunOn();
    // 20 MiB gives 5 bands, but 2 on two processors; below 4 MiB the quotient 0 is raised to 1.
    return std::clamp<size_t>(bytes / kMinBandBytes, 1, std::min(kMaxBands, processors));
}

void ForEachBand(size_t bands, const std::function<void(size_t band)>& work) {
    if (bands == 0) return;
    std::vector<std::jthread> helpers;
    try {
        // Done before any band starts, so the fallback runs each band exactly once.
        helpers.reserve(bands - 1);
    } catch (const std::bad_alloc&) {
        for (size_t band = 0; band < bands; ++band) work(band);
        return;
    }
    for (size_t band = 1; band < bands; ++band) {
        try {
            helpers.emplace_back([&work, band] { work(band); });
        } catch (const std::system_error&) {
            work(band);  // no thread to be had: this one does it
        }
    }
    work(0);
    // The helpers are joined as they go.
}

}  // namespace platform::encoders
