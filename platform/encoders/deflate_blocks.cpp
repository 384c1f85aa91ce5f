/*
 * Walks a raw deflate stream block by block to find the bit range of the block marked final.
 * FindFinalBlock() reads each three-bit header and hands the one shared BitReader to the skipper
 * for that block type, which must leave it exactly past the block, since the next header is read
 * from there. Compressed blocks are followed by building Huffman codes from their code lengths and
 * decoding symbols only to learn how many bits to pass over. No output is produced, and distances
 * are not compared with the amount of data before them. A failed read or an impossible code ends
 * the walk without a result.
 */
#include "platform/encoders/deflate_blocks.h"

#include <array>

namespace platform::png {

namespace {

constexpr int kMaxCodeBits = 15;
constexpr int kLiteralLengthCodes = 288;
constexpr int kDistanceCodes = 30;
constexpr int kEndOfBlock = 256;

constexpr std::array<uint8_t, 29> kLengthExtraBits{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint8_t, kDistanceCodes> kDistanceExtraBits{
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block sends the code lengths of its code-length code.
constexpr std::array<uint8_t, 19> kCodeLengthOrder{16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                                   11, 4, 12, 3, 13, 2, 14, 1, 15};

class BitReader {
public:
    explicit BitReader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    // The next `count` bits, first bit lowest; false once the stream is overrun.
    bool Read(int count, uint32_t& value) {
        // The whole count is checked first, so a failed read moves nothing and leaves value as it
        // was. The shift below limits count to 32.
        if (m_bit + static_cast<uint64_t>(count) > m_bytes.size() * 8) return false;
        value = 0;
        for (int i = 0; i < count; ++i, ++m_bit) {
            value |= static_cast<uint32_t>((m_bytes[m_bit / 8] >> (m_bit % 8)) & 1) << i;
        }
        return true;
    }
    bool Skip(uint64_t count) {
        if (m_bit + count > m_bytes.size() * 8) return false;
        m_bit += count;
        return true;
    }
    // Rounds up and leaves an aligned position alone: bit 3 goes to 8, and bit 8 stays at 8.
    void AlignToByte() { m_bit = (m_bit + 7) / 8 * 8; }
    uint64_t Position() const { return m_bit; }

private:
    std::span<const uint8_t> m_bytes;
    uint64_t m_bit = 0;
};

// A canonical Huffman code as deflate builds it from code lengths: codes per length, and the
// symbols in code order.
struct HuffmanCode {
    std::array<uint16_t, kMaxCodeBits + 1> perLength{};
    std::array<uint16_t, kLiteralLengthCodes> symbols{};

    // False when the lengths ask for more codes than there are.
    bool Build(const uint8_t* lengths, int count) {
        perLength.fill(0);
        for (int s = 0; s < count; ++s) ++perLength[lengths[s]];
        // Length 0 marks a symbol that is not used, so it must not count as a code.
        perLength[0] = 0;
        // Codes still free at the current length; each further bit doubles them. Lengths 1, 2, 2
        // leave 1 and then 0, a full code, while three codes of length 1 give 2 - 3 = -1 and are
        // refused. Codes left over at the end are accepted.
        int left = 1;
        for (int length = 1; length <= kMaxCodeBits; ++length) {
            left = left * 2 - perLength[length];
            if (left < 0) return false;
        }
        // The start of each length's group in symbols. The loop writes offsets[length + 1], up to
        // index 16, hence the extra element.
        std::array<uint16_t, kMaxCodeBits + 2> offsets{};
        for (int length = 1; length <= kMaxCodeBits; ++length) {
            offsets[length + 1] = static_cast<uint16_t>(offsets[length] + perLength[length]);
        }
        // Going through the symbols in rising order keeps each length's group sorted, which is the
        // order canonical codes are assigned in.
        for (int s = 0; s < count; ++s) {
            if (lengths[s] != 0) symbols[offsets[lengths[s]]++] = static_cast<uint16_t>(s);
        }
        return true;
    }

    // The next symbol, read a bit at a time; -1 for a code that is not there.
    int Decode(BitReader& in) const {
        int code = 0;
        int first = 0;
        int index = 0;
        // At each length, first is the lowest code of that length and index the place of its
        // symbol. With lengths 1, 2, 2 for symbols A, B, C, the bits 1, 1 go like this: code 1 is
        // not below count 1, so index becomes 1 and first and code become 2; the second bit makes
        // code 3, and 3 - 2 = 1 selects symbols[2], which is C.
        for (int length = 1; length <= kMaxCodeBits; ++length) {
            uint32_t bit = 0;
            if (!in.Read(1, bit)) return -1;
            code |= static_cast<int>(bit);
            const int count = perLength[length];
            if (code - first < count) return symbols[index + code - first];
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return -1;
    }
};

bool SkipStored(BitReader& in) {
    // A stored block's length field starts on a byte boundary, whatever bit the header ended on.
    in.AlignToByte();
    uint32_t length = 0;
    uint32_t complement = 0;
    if (!in.Read(16, length) || !in.Read(16, complement)) return false;
    // The second field must be the bitwise complement of the first: length 5 needs 0xFFFA.
    if ((length ^ 0xFFFFu) != complement) return false;
    return in.Skip(uint64_t{length} * 8);
}

bool SkipCodes(BitReader& in, const HuffmanCode& literals, const HuffmanCode& distances) {
    for (;;) {
        const int symbol = literals.Decode(in);
        if (symbol < 0) return false;
        if (symbol < kEndOfBlock) continue;
        if (symbol == kEndOfBlock) return true;
        // Symbol 257 gives length code 0 and 285 gives 28, the last in the table; 286 and 287 are
        // refused by the next check.
        const int lengthCode = symbol - kEndOfBlock - 1;
        if (lengthCode >= static_cast<int>(kLengthExtraBits.size())) return false;
        if (!in.Skip(kLengthExtraBits[lengthCode])) return false;
        const int distanceCode = distances.Decode(in);
        if (distanceCode < 0 || distanceCode >= kDistanceCodes) return false;
        if (!in.Skip(kDistanceExtraBits[distanceCode])) return false;
    }
}

bool SkipFixed(BitReader& in) {
    // Built once, on the first fixed block. Only 30 of the 32 five-bit distance patterns get a
    // symbol; the other two make Decode() return -1.
    static const auto codes = [] {
        std::array<uint8_t, kLiteralLengthCodes> lengths{};
        for (int s = 0; s < kLiteralLengthCodes; ++s) {
            lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        }
        std::array<uint8_t, kDistanceCodes> distanceLengths{};
        distanceLengths.fill(5);
        std::array<HuffmanCode, 2> built{};
        built[0].Build(lengths.data(), kLiteralLengthCodes);
        built[1].Build(distanceLengths.data(), kDistanceCodes);
        return built;
    }();
    return SkipCodes(in, codes[0], codes[1]);
}

bool SkipDynamic(BitReader& in) {
    uint32_t literalCount = 0;
    uint32_t distanceCount = 0;
    uint32_t codeLengthCount = 0;
    if (!in.Read(5, literalCount) || !in.Read(5, distanceCount) || !in.Read(4, codeLengthCount)) {
        return false;
    }
    literalCount += 257;
    distanceCount += 1;
    codeLengthCount += 4;
    // Five bits could ask for up to 288 and 32 codes; the limits also keep the lengths array below
    // large enough.
    if (literalCount > 286 || distanceCount > kDistanceCodes) return false;

    std::array<uint8_t, 19> codeLengthLengths{};
    for (uint32_t i = 0; i < codeLengthCount; ++i) {
        uint32_t length = 0;
        if (!in.Read(3, length)) return false;
        codeLengthLengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(length);
    }
    HuffmanCode codeLengths;
    if (!codeLengths.Build(codeLengthLengths.data(), 19)) return false;

    // Literal and distance lengths arrive as one run, and a repeat may cross from the first set
    // into the second, so they are split only after all are read.
    std::array<uint8_t, 286 + kDistanceCodes> lengths{};
    uint32_t filled = 0;
    while (filled < literalCount + distanceCount) {
        const int symbol = codeLengths.Decode(in);
        if (symbol < 0) return false;
        if (symbol < 16) {
            lengths[filled++] = static_cast<uint8_t>(symbol);
            continue;
        }
        uint32_t repeat = 0;
        uint8_t value = 0;
        if (symbol == 16) {
            // Symbol 16 repeats the previous length, so it cannot come first.
            if (filled == 0 || !in.Read(2, repeat)) return false;
            value = lengths[filled - 1];
            repeat += 3;
        } else if (symbol == 17) {
            if (!in.Read(3, repeat)) return false;
            repeat += 3;
        } else {
            if (!in.Read(7, repeat)) return false;
            repeat += 11;
        }
        // Checked before writing, because a single repeat can cover up to 127 + 11 = 138 entries.
        if (filled + repeat > literalCount + distanceCount) return false;
        for (; repeat > 0; --repeat) lengths[filled++] = value;
    }
    // A block without an end code could never be left properly.
    if (lengths[kEndOfBlock] == 0) return false;
    HuffmanCode literals;
    HuffmanCode distances;
    return literals.Build(lengths.data(), static_cast<int>(literalCount)) &&
           distances.Build(lengths.data() + literalCount, static_cast<int>(distanceCount)) &&
           SkipCodes(in, literals, distances);
}

}  // namespace

std::optional<FinalBlock> FindFinalBlock(std::span<const uint8_t> deflate) {
    BitReader in(deflate);
    for (;;) {
        // Taken before the header is read, so that startBit points at the final flag itself, which
        // the caller may want to change.
        const uint64_t start = in.Position();
        uint32_t final = 0;
        uint32_t type = 0;
        if (!in.Read(1, final) || !in.Read(2, type)) return std::nullopt;
        bool read = false;
        switch (type) {
            case 0: read = SkipStored(in); break;
            case 1: read = SkipFixed(in); break;
            case 2: read = SkipDynamic(in); break;
            // Type 3 is reserved; read stays false and the walk ends.
            default: break;
        }
        if (!read) return std::nullopt;
        // The end can fall inside a byte, and whatever follows it is not looked at.
        if (final != 0) return FinalBlock{start, in.Position()};
    }
}

}  // namespace platform::png
