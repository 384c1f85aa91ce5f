// Work on a large picture split into bands done at the same time, one thread each.
#pragma once

#include <cstddef>
#include <functional>

namespace platform::encoders {

// Below this a band is not worth a thread of its own: on a busy machine a new thread can wait
// milliseconds for a processor, longer than compressing a picture of a megabyte takes here.
inline constexpr size_t kMinBandBytes = size_t{4} << 20;
inline constexpr size_t kMaxBands = 8;

// How many bands to make of `bytes` of work: one per kMinBandBytes, at most kMaxBands and at
// most the processors this process may run on.
[[nodiscard]] size_t BandsFor(size_t bytes);

// Calls work(band) for band 0 .. bands-1, each on a thread of its own (band 0 on the calling
// thread), and returns when all are done. Where no thread can be had the band runs on the
// calling thread. `work` must not throw.
void ForEachBand(size_t bands, const std::function<void(size_t band)>& work);

}  // namespace platform::encoders
