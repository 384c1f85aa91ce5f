#include "platform/encoders/row_deflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

namespace platform::png {

namespace {

using encoders::ByteBuffer;

static_assert(std::endian::native == std::endian::little, "bits are stored a word at a time");

constexpr size_t kMinMatch = 3;
constexpr size_t kMaxMatch = 258;
constexpr size_t kWindow = 32768;
// A match of 3 bytes from farther than this costs more bits than its literals.
constexpr size_t kFarForShortMatch = 4096;
// Matches up to this long have their inner positions hashed too; longer ones are runs.
constexpr size_t kHashedMatch = 8;
// Each block gets codes of its own, fitted to that stretch of the picture.
constexpr size_t kBlockSymbols = size_t{1} << 15;
constexpr int kHashBits = 14;
// The last this many positions of each hash are kept, nearest first. With only the last one a
// dotted line's nearest repeat (one dot back) hid longer matches farther back: on random charts
// of dotted grids, palette files were a quarter larger and truecolour ones a seventh.
constexpr size_t kHashWays = 4;
constexpr size_t kStoredMaxBytes = 65535;

constexpr int kLitLenSymbols = 286;
constexpr int kDistSymbols = 30;
constexpr int kCodeLengthSymbols = 19;
constexpr int kEndOfBlock = 256;
constexpr int kMaxCodeBits = 15;
constexpr int kMaxCodeLengthBits = 7;

constexpr std::array<uint16_t, 29> kLengthBase{3,  4,  5,  6,  7,  8,  9,  10, 11,  13,
                                               15, 17, 19, 23, 27, 31, 35, 43, 51,  59,
                                               67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLengthExtra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, 30> kDistBase{1,    2,    3,    4,    5,    7,     9,     13,
                                             17,   25,   33,   49,   65,   97,    129,   193,
                                             257,  385,  513,  769,  1025, 1537,  2049,  3073,
                                             4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> kDistExtra{0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block lists the lengths of the code-length code.
constexpr std::array<uint8_t, kCodeLengthSymbols> kCodeLengthOrder{
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Index into kLengthBase of a match length 3..258.
int LengthIndex(size_t length) {
    if (length == kMaxMatch) return 28;
    const unsigned v = static_cast<unsigned>(length - kMinMatch);
    if (v < 8) return static_cast<int>(v);
    const int top = std::bit_width(v) - 1;
    return 4 * (top - 1) + static_cast<int>((v >> (top - 2)) & 3);
}

// Distance code of a distance 1..32768.
int DistCode(size_t distance) {
    const unsigned v = static_cast<unsigned>(distance - 1);
    if (v < 4) return static_cast<int>(v);
    const int top = std::bit_width(v) - 1;
    return 2 * top + static_cast<int>((v >> (top - 1)) & 1);
}

size_t MatchLength(const uint8_t* a, const uint8_t* b, size_t max) {
    size_t length = 0;
    while (length + 8 <= max) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a + length, 8);
        std::memcpy(&y, b + length, 8);
        if (x != y) return length + static_cast<size_t>(std::countr_zero(x ^ y)) / 8;
        length += 8;
    }
    while (length < max && a[length] == b[length]) ++length;
    return length;
}

uint32_t Hash4(const uint8_t* at) {
    uint32_t word;
    std::memcpy(&word, at, 4);
    return (word * 0x9E3779B1u) >> (32 - kHashBits);
}

// A literal (distance 0) or a match.
struct Symbol {
    uint16_t literalOrLength;
    uint16_t distance;
};

// Code lengths of at most `maxBits` for the symbols' frequencies: Huffman's, with the deepest
// codes lifted to `maxBits` and the tree mended as zlib and miniz do. Every code is complete:
// where fewer than two symbols occur, the caller adds one.
void BuildLengths(std::span<const uint32_t> frequencies, int maxBits, std::span<uint8_t> lengths) {
    std::fill(lengths.begin(), lengths.end(), 0);
    std::vector<int> leaves;
    for (size_t s = 0; s < frequencies.size(); ++s) {
        if (frequencies[s] != 0) leaves.push_back(static_cast<int>(s));
    }
    std::stable_sort(leaves.begin(), leaves.end(),
                     [&](int a, int b) { return frequencies[a] < frequencies[b]; });
    const size_t m = leaves.size();
    if (m == 1) {
        lengths[leaves[0]] = 1;
        return;
    }
    // Two queues: the sorted leaves, and the internal nodes in the order they are made.
    std::vector<uint64_t> weight(2 * m - 1);
    std::vector<size_t> parent(2 * m - 1, 0);
    for (size_t i = 0; i < m; ++i) weight[i] = frequencies[leaves[i]];
    size_t leaf = 0;
    size_t inner = m;
    for (size_t node = m; node < 2 * m - 1; ++node) {
        for (int child = 0; child < 2; ++child) {
            const bool takeLeaf = leaf < m && (inner >= node || weight[leaf] <= weight[inner]);
            const size_t taken = takeLeaf ? leaf++ : inner++;
            weight[node] += weight[taken];
            parent[taken] = node;
        }
    }
    std::vector<int> depth(2 * m - 1, 0);
    std::array<uint32_t, 64> count{};
    for (size_t node = 2 * m - 1; node-- > 0;) {
        if (node + 1 < 2 * m - 1) depth[node] = depth[parent[node]] + 1;
        if (node < m) ++count[std::min(depth[node], maxBits)];
    }
    uint64_t kraft = 0;
    for (int bits = 1; bits <= maxBits; ++bits) kraft += uint64_t{count[bits]} << (maxBits - bits);
    while (kraft > (uint64_t{1} << maxBits)) {
        --count[maxBits];
        for (int bits = maxBits - 1; bits > 0; --bits) {
            if (count[bits] != 0) {
                --count[bits];
                count[bits + 1] += 2;
                break;
            }
        }
        --kraft;
    }
    // The rarest symbols get the longest codes.
    size_t next = 0;
    for (int bits = maxBits; bits > 0; --bits) {
        for (uint32_t k = 0; k < count[bits]; ++k) lengths[leaves[next++]] = static_cast<uint8_t>(bits);
    }
}

// Canonical codes for the lengths, bit-reversed: deflate sends a code's first bit first.
void BuildCodes(std::span<const uint8_t> lengths, std::span<uint16_t> codes) {
    std::array<uint16_t, kMaxCodeBits + 2> next{};
    std::array<uint16_t, kMaxCodeBits + 1> count{};
    for (uint8_t length : lengths) ++count[length];
    count[0] = 0;
    uint16_t code = 0;
    for (int bits = 1; bits <= kMaxCodeBits; ++bits) {
        code = static_cast<uint16_t>((code + count[bits - 1]) << 1);
        next[bits] = code;
    }
    for (size_t s = 0; s < lengths.size(); ++s) {
        const int bits = lengths[s];
        if (bits == 0) continue;
        const uint16_t c = next[bits]++;
        uint16_t reversed = 0;
        for (int b = 0; b < bits; ++b) reversed = static_cast<uint16_t>(reversed | ((c >> b) & 1) << (bits - 1 - b));
        codes[s] = reversed;
    }
}

class BitWriter {
public:
    explicit BitWriter(uint8_t* out) : m_out(out) {}

    // At most 32 bits at a time.
    void Put(uint32_t value, int bits) {
        m_bits |= uint64_t{value} << m_count;
        m_count += bits;
        if (m_count >= 32) {
            const auto low = static_cast<uint32_t>(m_bits);
            std::memcpy(m_out + m_size, &low, 4);
            m_size += 4;
            m_bits >>= 32;
            m_count -= 32;
        }
    }

    // Pads to a byte boundary and writes out every whole byte.
    void Align() {
        m_count = (m_count + 7) & ~7;
        while (m_count > 0) {
            m_out[m_size++] = static_cast<uint8_t>(m_bits);
            m_bits >>= 8;
            m_count -= 8;
        }
        m_bits = 0;
        m_count = 0;
    }

    void Bytes(const uint8_t* bytes, size_t count) {
        if (count == 0) return;  // an empty input may have no address
        std::memcpy(m_out + m_size, bytes, count);
        m_size += count;
    }

    size_t Size() const { return m_size; }

private:
    uint8_t* m_out;
    size_t m_size = 0;
    uint64_t m_bits = 0;
    int m_count = 0;
};

// One code-length symbol with its extra bits.
struct LengthRun {
    uint8_t symbol;
    uint8_t extra;
};

// The lengths of both codes, as one sequence, in the code-length alphabet's runs.
std::vector<LengthRun> RunsOf(std::span<const uint8_t> lengths) {
    std::vector<LengthRun> runs;
    for (size_t i = 0; i < lengths.size();) {
        const uint8_t length = lengths[i];
        size_t run = 1;
        while (i + run < lengths.size() && lengths[i + run] == length) ++run;
        i += run;
        if (length == 0) {
            while (run >= 11) {
                const size_t part = std::min<size_t>(run, 138);
                runs.push_back({18, static_cast<uint8_t>(part - 11)});
                run -= part;
            }
            if (run >= 3) {
                runs.push_back({17, static_cast<uint8_t>(run - 3)});
                run = 0;
            }
        } else {
            runs.push_back({length, 0});
            --run;
            while (run >= 3) {
                const size_t part = std::min<size_t>(run, 6);
                runs.push_back({16, static_cast<uint8_t>(part - 3)});
                run -= part;
            }
        }
        for (; run > 0; --run) runs.push_back({length, 0});
    }
    return runs;
}

constexpr std::array<int, kCodeLengthSymbols> kCodeLengthExtra{0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                               0, 0, 0, 0, 0, 0, 2, 3, 7};

// Bytes a stretch of `bytes` takes as stored blocks, its first header starting on a bit
// boundary: at most one byte of padding, then a length, its complement and the bytes each block.
size_t StoredBytes(size_t bytes) {
    const size_t blocks = std::max<size_t>(1, (bytes + kStoredMaxBytes - 1) / kStoredMaxBytes);
    return 1 + 5 * blocks + bytes;
}

void WriteStored(BitWriter& out, const uint8_t* bytes, size_t size, bool final) {
    do {
        const size_t part = std::min(size, kStoredMaxBytes);
        const bool last = final && part == size;
        out.Put(last ? 1 : 0, 3);  // final bit, then type 00
        out.Align();
        const std::array<uint8_t, 4> lengths{static_cast<uint8_t>(part), static_cast<uint8_t>(part >> 8),
                                             static_cast<uint8_t>(~part), static_cast<uint8_t>(~part >> 8)};
        out.Bytes(lengths.data(), lengths.size());
        out.Bytes(bytes, part);
        bytes += part;
        size -= part;
    } while (size > 0);
}

// One block's symbols written with codes made for them, or its bytes stored where that is shorter.
void WriteBlock(BitWriter& out, const std::vector<Symbol>& symbols, const uint8_t* input,
                size_t inputBytes, bool final) {
    std::array<uint32_t, kLitLenSymbols> litFreq{};
    std::array<uint32_t, kDistSymbols> distFreq{};
    uint64_t extraBits = 0;
    for (const Symbol& s : symbols) {
        if (s.distance == 0) {
            ++litFreq[s.literalOrLength];
            continue;
        }
        const int li = LengthIndex(s.literalOrLength);
        const int dc = DistCode(s.distance);
        ++litFreq[257 + li];
        ++distFreq[dc];
        extraBits += kLengthExtra[li] + kDistExtra[dc];
    }
    litFreq[kEndOfBlock] = 1;
    // Both codes need two symbols to be complete.
    if (std::count_if(litFreq.begin(), litFreq.end(), [](uint32_t f) { return f != 0; }) < 2) {
        ++litFreq[litFreq[0] == 0 ? 0 : 1];
    }
    for (int s = 0; std::count_if(distFreq.begin(), distFreq.end(), [](uint32_t f) { return f != 0; }) < 2; ++s) {
        if (distFreq[s] == 0) distFreq[s] = 1;
    }

    std::array<uint8_t, kLitLenSymbols + kDistSymbols> lengths{};
    const std::span<uint8_t> litLengths(lengths.data(), kLitLenSymbols);
    const std::span<uint8_t> distLengths(lengths.data() + kLitLenSymbols, kDistSymbols);
    BuildLengths(litFreq, kMaxCodeBits, litLengths);
    BuildLengths(distFreq, kMaxCodeBits, distLengths);
    int litCount = kLitLenSymbols;
    while (litLengths[litCount - 1] == 0) --litCount;
    int distCount = kDistSymbols;
    while (distLengths[distCount - 1] == 0) --distCount;
    // The two codes' lengths follow one another without the unused tail of the first.
    std::array<uint8_t, kLitLenSymbols + kDistSymbols> sent{};
    std::copy_n(litLengths.begin(), litCount, sent.begin());
    std::copy_n(distLengths.begin(), distCount, sent.begin() + litCount);
    const std::vector<LengthRun> runs = RunsOf({sent.data(), static_cast<size_t>(litCount + distCount)});

    std::array<uint32_t, kCodeLengthSymbols> runFreq{};
    for (const LengthRun& r : runs) ++runFreq[r.symbol];
    if (std::count_if(runFreq.begin(), runFreq.end(), [](uint32_t f) { return f != 0; }) < 2) {
        ++runFreq[runFreq[0] == 0 ? 0 : 1];
    }
    std::array<uint8_t, kCodeLengthSymbols> runLengths{};
    BuildLengths(runFreq, kMaxCodeLengthBits, runLengths);
    int orderCount = kCodeLengthSymbols;
    while (orderCount > 4 && runLengths[kCodeLengthOrder[orderCount - 1]] == 0) --orderCount;

    uint64_t bits = 3 + 5 + 5 + 4 + 3 * static_cast<uint64_t>(orderCount) + extraBits;
    for (const LengthRun& r : runs) bits += runLengths[r.symbol] + kCodeLengthExtra[r.symbol];
    for (int s = 0; s < kLitLenSymbols; ++s) bits += uint64_t{litFreq[s]} * litLengths[s];
    for (int s = 0; s < kDistSymbols; ++s) bits += uint64_t{distFreq[s]} * distLengths[s];
    if (bits / 8 + 1 >= StoredBytes(inputBytes)) {
        WriteStored(out, input, inputBytes, final);
        return;
    }

    std::array<uint16_t, kLitLenSymbols> litCodes{};
    std::array<uint16_t, kDistSymbols> distCodes{};
    std::array<uint16_t, kCodeLengthSymbols> runCodes{};
    BuildCodes(litLengths, litCodes);
    BuildCodes(distLengths, distCodes);
    BuildCodes(runLengths, runCodes);

    out.Put(final ? 1 : 0, 1);
    out.Put(2, 2);  // dynamic codes
    out.Put(static_cast<uint32_t>(litCount - 257), 5);
    out.Put(static_cast<uint32_t>(distCount - 1), 5);
    out.Put(static_cast<uint32_t>(orderCount - 4), 4);
    for (int i = 0; i < orderCount; ++i) out.Put(runLengths[kCodeLengthOrder[i]], 3);
    for (const LengthRun& r : runs) {
        out.Put(runCodes[r.symbol], runLengths[r.symbol]);
        if (kCodeLengthExtra[r.symbol] != 0) out.Put(r.extra, kCodeLengthExtra[r.symbol]);
    }
    for (const Symbol& s : symbols) {
        if (s.distance == 0) {
            out.Put(litCodes[s.literalOrLength], litLengths[s.literalOrLength]);
            continue;
        }
        const int li = LengthIndex(s.literalOrLength);
        const int dc = DistCode(s.distance);
        out.Put(litCodes[257 + li], litLengths[257 + li]);
        out.Put(static_cast<uint32_t>(s.literalOrLength - kLengthBase[li]), kLengthExtra[li]);
        out.Put(distCodes[dc], distLengths[dc]);
        out.Put(static_cast<uint32_t>(s.distance - kDistBase[dc]), kDistExtra[dc]);
    }
    out.Put(litCodes[kEndOfBlock], litLengths[kEndOfBlock]);
}

// Greedy matching: the pixel before, the bytes one and two rows above (a pattern on every other
// row, such as a dotted grid line), then the last positions with the same four bytes; the
// longest wins, the nearest on a tie.
class MatchFinder {
public:
    MatchFinder(std::span<const uint8_t> data, size_t rowBytes, size_t pixelBytes)
        : m_in(data.data()), m_size(data.size()), m_row(rowBytes <= kWindow ? rowBytes : 0),
          m_pixel(pixelBytes <= kWindow ? pixelBytes : 0), m_head((size_t{1} << kHashBits) * kHashWays, kNone) {}

    // The symbols from `at` on, up to `limit` of them; returns the position after them.
    size_t Fill(size_t at, std::vector<Symbol>& symbols, size_t limit) {
        while (at < m_size && symbols.size() < limit) {
            const size_t max = std::min(kMaxMatch, m_size - at);
            size_t best = 0;
            size_t distance = 0;
            if (max >= kMinMatch) {
                Try(at, m_pixel, max, best, distance);
                if (best < max) Try(at, m_row, max, best, distance);
                if (best < max) Try(at, 2 * m_row, max, best, distance);
                if (best < max && max >= 4) {
                    uint32_t* ways = Ways(at);
                    for (size_t k = 0; k < kHashWays && ways[k] != kNone && best < max; ++k) {
                        Try(at, at - ways[k], max, best, distance);
                    }
                    Remember(ways, at);
                }
            }
            if (best < kMinMatch || (best == kMinMatch && distance > kFarForShortMatch)) {
                symbols.push_back({m_in[at], 0});
                ++at;
                continue;
            }
            symbols.push_back({static_cast<uint16_t>(best), static_cast<uint16_t>(distance)});
            if (best <= kHashedMatch) {
                for (size_t p = at + 1; p < at + best && p + 4 <= m_size; ++p) Remember(Ways(p), p);
            }
            at += best;
        }
        return at;
    }

private:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    uint32_t* Ways(size_t at) { return &m_head[Hash4(m_in + at) * kHashWays]; }

    static void Remember(uint32_t* ways, size_t at) {
        std::copy_backward(ways, ways + kHashWays - 1, ways + kHashWays);
        ways[0] = static_cast<uint32_t>(at);
    }

    void Try(size_t at, size_t distance, size_t max, size_t& best, size_t& bestDistance) const {
        if (distance == 0 || distance > at || distance > kWindow) return;
        const size_t length = MatchLength(m_in + at, m_in + at - distance, max);
        if (length > best) {
            best = length;
            bestDistance = distance;
        }
    }

    const uint8_t* m_in;
    size_t m_size;
    size_t m_row;
    size_t m_pixel;
    std::vector<uint32_t> m_head;
};

void PutBe32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// Adds each symbol's rough cost to the row it starts in, the symbols starting at `at`.
void AddRowCosts(const std::vector<Symbol>& symbols, size_t at, size_t rowBytes, std::span<uint32_t> rowCosts) {
    size_t row = at / rowBytes;
    size_t rowEnd = (row + 1) * rowBytes;
    for (const Symbol& s : symbols) {
        while (at >= rowEnd) {
            ++row;
            rowEnd += rowBytes;
        }
        if (row < rowCosts.size()) rowCosts[row] += s.distance == 0 ? 1 : 2;
        at += s.distance == 0 ? 1 : s.literalOrLength;
    }
}

}  // namespace

std::optional<ByteBuffer> CompressPictureRows(std::span<const uint8_t> data, size_t rowBytes,
                                              size_t pixelBytes, std::span<uint32_t> rowCosts) {
    try {
        // Every block is at most its stored size; the writer may store 4 bytes past its end.
        const size_t blocks = data.size() / kBlockSymbols + 1;
        const size_t bound = 2 + data.size() + 5 * (data.size() / kStoredMaxBytes + blocks) + 2 * blocks + 4 + 8;
        ByteBuffer out = ByteBuffer::Uncleared(bound);
        // Deflate with a 32 KiB window, the fastest compression level's flags.
        out.data.get()[0] = 0x78;
        out.data.get()[1] = 0x01;
        BitWriter writer(out.data.get() + 2);
        MatchFinder finder(data, rowBytes, pixelBytes);
        std::vector<Symbol> symbols;
        symbols.reserve(kBlockSymbols);
        size_t at = 0;
        do {
            symbols.clear();
            const size_t end = finder.Fill(at, symbols, kBlockSymbols);
            if (!rowCosts.empty() && rowBytes != 0) AddRowCosts(symbols, at, rowBytes, rowCosts);
            WriteBlock(writer, symbols, data.data() + at, end - at, end == data.size());
            at = end;
        } while (at < data.size());
        writer.Align();
        size_t size = 2 + writer.Size();
        PutBe32(out.data.get() + size, libdeflate_adler32(1, data.data(), data.size()));
        out.size = size + 4;
        return out;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace platform::png
