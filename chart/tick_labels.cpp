#include "chart/tick_labels.h"

#include <algorithm>
#include <cstdint>

#include "platform/checked_int.h"

namespace {

// Distinct texts measured before the digits are looked at: an ordinary axis never gets there.
constexpr size_t kTextsBeforeShapes = 32;
// A font with digits of various sizes keeps measuring every text; the cache stays bounded.
constexpr size_t kMostSizesKept = 4096;

// The text with every digit made a zero. Bytes of multi-byte characters are never ASCII digits.
std::string DigitShape(const std::string& text) {
    std::string shape = text;
    for (char& c : shape)
        if (c >= '1' && c <= '9') c = '0';
    return shape;
}

}  // namespace

bool RectsOverlap(const platform::Rect& a, const platform::Rect& b) {
    return std::max(a.left, b.left) < std::min(a.right, b.right) &&
           std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

platform::Rect Widened(const platform::Rect& r, int dx, int dy) {
    using platform::ClampToInt;
    return platform::Rect{ClampToInt(int64_t{r.left} - dx), ClampToInt(int64_t{r.top} - dy),
                          ClampToInt(int64_t{r.right} + dx), ClampToInt(int64_t{r.bottom} + dy)};
}

bool TickLabelFits(const std::vector<CTickLabel>& kept, const CTickLabel& candidate, const CTickLabel& first,
                   const CTickLabel& last, int dx, int dy) {
    const platform::Rect test = Widened(candidate.m_rc, dx, dy);
    if (!kept.empty() && RectsOverlap(test, kept.back().m_rc)) return false;
    return !RectsOverlap(test, first.m_rc) && !RectsOverlap(test, last.m_rc);
}

void AcceptTickLabel(std::vector<CTickLabel>& kept, const CTickLabel& candidate, const CTickLabel& first,
                     const CTickLabel& last, int dx, int dy) {
    if (TickLabelFits(kept, candidate, first, last, dx, dy)) kept.push_back(candidate);
}

bool TickLabelSizes::DigitsHaveOneSize() {
    if (m_digits == Digits::Unknown) {
        const platform::Size zero = m_measure("0");
        m_digits = Digits::OneSize;
        for (char d = '1'; d <= '9' && m_digits == Digits::OneSize; ++d)
            if (m_measure(std::string(1, d)) != zero) m_digits = Digits::Various;
        // The texts measured so far are keyed by themselves, not by their shape.
        if (m_digits == Digits::OneSize) m_sizes.clear();
    }
    return m_digits == Digits::OneSize;
}

platform::Size TickLabelSizes::operator()(const std::string& text) {
    const bool byShape = m_sizes.size() >= kTextsBeforeShapes ? DigitsHaveOneSize() : m_digits == Digits::OneSize;
    const std::string key = byShape ? DigitShape(text) : text;
    if (const auto known = m_sizes.find(key); known != m_sizes.end()) return known->second;
    if (m_sizes.size() >= kMostSizesKept) m_sizes.clear();
    const platform::Size size = m_measure(text);
    m_sizes.emplace(key, size);
    return size;
}
