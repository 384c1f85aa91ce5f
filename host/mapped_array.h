// An array of plain values in one anonymous mapping that grows in place (mremap), so a tree of
// millions of values never holds an old and a new copy of itself while it grows. Mappings that
// arrays let go of are kept for the next ones (host/kept_mappings.h).
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "host/grow_mapping.h"
#include "host/kept_mappings.h"

namespace tulvar_host {

template <class T>
class MappedArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    MappedArray() = default;
    MappedArray(const MappedArray& other) {
        Reserve(other.m_size);
        if (other.m_size != 0) std::memcpy(m_data, other.m_data, other.m_size * sizeof(T));
        m_size = other.m_size;
    }
    MappedArray(MappedArray&& other) noexcept { Swap(other); }
    MappedArray& operator=(MappedArray other) noexcept {
        Swap(other);
        return *this;
    }
    ~MappedArray() { KeepMapping(m_data, m_capacity * sizeof(T)); }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T* data() { return m_data; }
    const T* data() const { return m_data; }
    T& operator[](std::size_t i) { return m_data[i]; }
    const T& operator[](std::size_t i) const { return m_data[i]; }
    T& back() { return m_data[m_size - 1]; }

    void push_back(const T& value) {
        if (m_size == m_capacity) Grow(m_size + 1);
        m_data[m_size++] = value;
    }
    // `count` more elements at the end, left as they are; throws std::bad_alloc.
    T* Append(std::size_t count) {
        if (m_capacity - m_size < count) Grow(m_size + count);
        T* added = m_data + m_size;
        m_size += count;
        return added;
    }
    void Shrink(std::size_t size) {
        if (size < m_size) m_size = size;
    }
    void Reserve(std::size_t capacity) {
        if (capacity > m_capacity) Resize(capacity);
    }

private:
    void Grow(std::size_t needed) {
        std::size_t capacity = m_capacity < kFirst ? kFirst : m_capacity;
        while (capacity < needed) {
            if (capacity > kMost / 2) {
                capacity = needed;
                break;
            }
            capacity *= 2;
        }
        Resize(capacity);
    }
    void Resize(std::size_t capacity) {
        if (capacity > kMost) throw std::bad_alloc();
        std::size_t bytes = capacity * sizeof(T);
        if (void* kept = TakeKeptMapping(bytes)) {
            if (m_size != 0) std::memcpy(kept, m_data, m_size * sizeof(T));
            KeepMapping(m_data, m_capacity * sizeof(T));
            m_data = static_cast<T*>(kept);
            m_capacity = bytes / sizeof(T);
            return;
        }
        void* grown = m_data == nullptr
                          ? ::mmap(nullptr, capacity * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                          : GrowMapping(m_data, m_capacity * sizeof(T), m_size * sizeof(T), capacity * sizeof(T));
        if (grown == MAP_FAILED) throw std::bad_alloc();
        m_data = static_cast<T*>(grown);
        m_capacity = capacity;
        // Large arrays in large pages: a tree of millions of values would otherwise take a page
        // fault for every 4 KiB it fills. Only advice: without it the array works the same.
        if (capacity * sizeof(T) >= kLargePages) ::madvise(m_data, capacity * sizeof(T), MADV_HUGEPAGE);
    }
    void Swap(MappedArray& other) noexcept {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }

    static constexpr std::size_t kFirst = 4096 / sizeof(T) > 0 ? 4096 / sizeof(T) : 1;  // one page
    static constexpr std::size_t kLargePages = std::size_t{4} << 20;
    static constexpr std::size_t kMost = (std::size_t{1} << 46) / sizeof(T);
    T* m_data = nullptr;
    std::size_t m_size = 0, m_capacity = 0;
};

}  // namespace tulvar_host
