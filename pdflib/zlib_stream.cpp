#include "pdflib/zlib_stream.h"

#include <libdeflate.h>

#include <memory>
#include <new>

namespace pdflib {

namespace {

// A chart's streams are a few kilobytes: level 1 takes half the time of level 3 for 3 % more
// bytes, and one level lets every stream share one compressor.
constexpr int kLevel = 1;

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

}  // namespace

std::optional<std::vector<uint8_t>> ZlibStream(std::span<const uint8_t> data) {
    // Each thread keeps its compressor for every stream of every document: making one and
    // faulting in its tables costs more than compressing a chart's page.
    thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor;
    try {
        if (!compressor) compressor.reset(libdeflate_alloc_compressor(kLevel));
        if (!compressor) return std::nullopt;
        const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), data.size());
        const auto packed = std::make_unique_for_overwrite<uint8_t[]>(bound);
        const size_t size = libdeflate_zlib_compress(compressor.get(), data.data(), data.size(), packed.get(), bound);
        if (size == 0) return std::nullopt;
        return std::vector<uint8_t>(packed.get(), packed.get() + size);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace pdflib
