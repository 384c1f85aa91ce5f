#include "host/kept_mappings.h"

#include <sys/mman.h>
#include <unistd.h>

#include <mutex>

namespace tulvar_host {
namespace {

// Enough for the trees of descriptions of a few thousand points, where mapping and faulting in
// fresh pages cost more than reading the text. Larger ones go back to the system, so that keeping
// them never raises the peak of a process that reads one description.
constexpr std::size_t kMostMappings = 8;
constexpr std::size_t kMostBytes = std::size_t{256} << 10;
constexpr std::size_t kMostBytesEach = std::size_t{64} << 10;

struct Kept {
    void* data;
    std::size_t bytes;
};

struct KeptMappings {
    std::mutex lock;
    Kept kept[kMostMappings] = {};
    std::size_t count = 0, bytes = 0;
};

KeptMappings& Mappings() {
    static KeptMappings* mappings = new KeptMappings;  // never destroyed: arrays may outlive statics
    return *mappings;
}

std::size_t WholePages(std::size_t bytes) {
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

}  // namespace

void* TakeKeptMapping(std::size_t& bytes) {
    KeptMappings& m = Mappings();
    const std::lock_guard<std::mutex> held(m.lock);
    std::size_t best = m.count;
    for (std::size_t i = 0; i < m.count; ++i)
        if (m.kept[i].bytes >= bytes && (best == m.count || m.kept[i].bytes < m.kept[best].bytes)) best = i;
    if (best == m.count) return nullptr;
    const Kept taken = m.kept[best];
    m.kept[best] = m.kept[--m.count];
    m.bytes -= taken.bytes;
    bytes = taken.bytes;
    return taken.data;
}

void KeepMapping(void* data, std::size_t bytes) {
    if (data == nullptr) return;
    bytes = WholePages(bytes);
    {
        KeptMappings& m = Mappings();
        const std::lock_guard<std::mutex> held(m.lock);
        if (bytes <= kMostBytesEach && m.count < kMostMappings && m.bytes + bytes <= kMostBytes) {
            m.kept[m.count++] = {data, bytes};
            m.bytes += bytes;
            return;
        }
    }
    ::munmap(data, bytes);
}

}  // namespace tulvar_host
