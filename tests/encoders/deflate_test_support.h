// What the tests of our deflate streams share: zlib as the reader, and bytes nothing can shorten.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <vector>

namespace deflate_test {

// The stream read back through zlib, or nothing when zlib rejects it or it holds more than `expected`.
inline std::optional<std::vector<uint8_t>> Inflate(std::span<const uint8_t> zlibBytes, size_t expected) {
    std::vector<uint8_t> out(expected + 1);
    uLongf size = out.size();
    if (uncompress(out.data(), &size, zlibBytes.data(), zlibBytes.size()) != Z_OK) return std::nullopt;
    out.resize(size);
    return out;
}

// Bytes no compressor can shorten: deflate stores them in blocks of their own.
inline std::vector<uint8_t> Noise(size_t bytes) {
    std::vector<uint8_t> data(bytes);
    std::mt19937 random(11);
    for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
    return data;
}

}  // namespace deflate_test
