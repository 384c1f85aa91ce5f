#include "platform/large_memory.h"

#include <sys/mman.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/encoders/parallel_bands.h"

namespace platform {

namespace {

// From here on a buffer is mapped, and kept for reuse when released.
constexpr size_t kMappedFrom = size_t{256} << 10;
// From here on it spans whole huge pages (2 MiB on x86-64).
constexpr size_t kHugePagesFrom = size_t{4} << 20;
// What is kept: a few mappings, so that one chart's picture and rows all find theirs again, and
// not so many bytes that an idle host holds more than a large picture's worth.
constexpr size_t kKeptMappings = 8;
constexpr size_t kKeptBytes = size_t{128} << 20;

size_t PageRounded(size_t bytes) {
    constexpr size_t kPage = 4096;
    return (bytes + kPage - 1) / kPage * kPage;
}

struct Mapping {
    uint8_t* bytes = nullptr;
    size_t size = 0;
};

class KeptMappings {
public:
    // The smallest kept mapping of at least `size` bytes and not twice as large, which leaves
    // the cache: a small buffer does not pin a large mapping.
    Mapping Take(size_t size) {
        std::lock_guard lock(m_mutex);
        Slot* best = nullptr;
        for (Slot& slot : m_kept) {
            const Mapping& kept = slot.mapping;
            if (kept.bytes == nullptr || kept.size < size || kept.size / 2 >= size) continue;
            if (best == nullptr || kept.size < best->mapping.size) best = &slot;
        }
        if (best == nullptr) return {};
        const Mapping taken = best->mapping;
        *best = {};
        m_bytes -= taken.size;
        return taken;
    }

    // Keeps `released`, unmapping the mappings released longest ago where it would not fit.
    void Put(Mapping released) {
        if (released.size > kKeptBytes) {
            munmap(released.bytes, released.size);
            return;
        }
        std::array<Mapping, kKeptMappings> evicted{};
        {
            std::lock_guard lock(m_mutex);
            size_t e = 0;
            while (m_bytes + released.size > kKeptBytes || FreeSlot() == nullptr) {
                Slot* oldest = Oldest();
                m_bytes -= oldest->mapping.size;
                evicted[e++] = oldest->mapping;
                *oldest = {};
            }
            *FreeSlot() = Slot{released, ++m_clock};
            m_bytes += released.size;
        }
        for (const Mapping& old : evicted) {
            if (old.bytes != nullptr) munmap(old.bytes, old.size);
        }
    }

    void Clear() {
        std::array<Slot, kKeptMappings> all{};
        {
            std::lock_guard lock(m_mutex);
            all = m_kept;
            m_kept = {};
            m_bytes = 0;
        }
        for (const Slot& old : all) {
            if (old.mapping.bytes != nullptr) munmap(old.mapping.bytes, old.mapping.size);
        }
    }

private:
    struct Slot {
        Mapping mapping;
        uint64_t released = 0;  // when, on m_clock
    };

    Slot* FreeSlot() {
        for (Slot& slot : m_kept) {
            if (slot.mapping.bytes == nullptr) return &slot;
        }
        return nullptr;
    }

    // Called only while some mapping is kept.
    Slot* Oldest() {
        Slot* oldest = nullptr;
        for (Slot& slot : m_kept) {
            if (slot.mapping.bytes == nullptr) continue;
            if (oldest == nullptr || slot.released < oldest->released) oldest = &slot;
        }
        return oldest;
    }

    std::mutex m_mutex;
    std::array<Slot, kKeptMappings> m_kept{};
    uint64_t m_clock = 0;
    size_t m_bytes = 0;
};

// Never destroyed: buffers may be released while the process exits.
KeptMappings& Kept() {
    static KeptMappings* kept = new KeptMappings;
    return *kept;
}

// Zeroes a reused mapping, or has the system fault in (and so zero) a fresh one, band by band.
void ClearInBands(uint8_t* bytes, size_t size, bool fresh) {
    constexpr size_t kPage = 4096;
    const size_t bands = encoders::BandsFor(size);
    encoders::ForEachBand(bands, [&](size_t band) {
        const size_t begin = size * band / bands;
        const size_t end = size * (band + 1) / bands;
        if (!fresh) {
            std::memset(bytes + begin, 0, end - begin);
            return;
        }
        // A write, since a read would only map the shared zero page.
        volatile uint8_t* touched = bytes;
        for (size_t at = begin; at < end; at += kPage) touched[at] = 0;
    });
}

}  // namespace

void LargeMemoryRelease::operator()(uint8_t* bytes) const noexcept {
    if (mappedBytes != 0) {
        Kept().Put(Mapping{bytes, mappedBytes});
    } else {
        std::free(bytes);
    }
}

LargeMemory AllocateLargeMemory(size_t bytes, Clearing clearing) {
    if (bytes < kMappedFrom) {
        void* memory = clearing != Clearing::kUncleared ? std::calloc(bytes == 0 ? 1 : bytes, 1)
                                                        : std::malloc(bytes == 0 ? 1 : bytes);
        return LargeMemory(static_cast<uint8_t*>(memory), LargeMemoryRelease{0});
    }
    const size_t size = PageRounded(bytes);
    if (const Mapping kept = Kept().Take(size); kept.bytes != nullptr) {
        if (clearing == Clearing::kZeroed) std::memset(kept.bytes, 0, bytes);
        if (clearing == Clearing::kZeroedInParallel) ClearInBands(kept.bytes, bytes, false);
        return LargeMemory(kept.bytes, LargeMemoryRelease{kept.size});
    }
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return LargeMemory(nullptr, LargeMemoryRelease{0});
    // Only a hint: where the system has no huge pages the memory works the same.
    if (size >= kHugePagesFrom) madvise(memory, size, MADV_HUGEPAGE);
    if (clearing == Clearing::kZeroedInParallel) ClearInBands(static_cast<uint8_t*>(memory), size, true);
    return LargeMemory(static_cast<uint8_t*>(memory), LargeMemoryRelease{size});
}

void ReleaseKeptLargeMemory() noexcept { Kept().Clear(); }

}  // namespace platform
