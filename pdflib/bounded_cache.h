// A process-wide cache of immutable values under string keys, safe to share between threads and
// kept within a byte budget: the least recently used values go first. A value handed out stays
// valid for its holder after the cache has let it go.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace pdflib {

template <typename Value>
class BoundedCache {
public:
    explicit BoundedCache(size_t budgetBytes) : m_budget(budgetBytes) {}

    std::shared_ptr<const Value> Find(const std::string& key) {
        std::lock_guard lock(m_mutex);
        const auto found = m_index.find(key);
        if (found == m_index.end()) return nullptr;
        m_entries.splice(m_entries.begin(), m_entries, found->second);
        return found->second->value;
    }

    // Keeps `value` unless it alone is over the budget; a value already kept under `key` stays.
    // Throws std::bad_alloc (the cache is then as it was).
    void Keep(const std::string& key, std::shared_ptr<const Value> value, size_t bytes) {
        if (bytes > m_budget) return;
        std::lock_guard lock(m_mutex);
        if (m_index.count(key) != 0) return;
        m_entries.push_front(Entry{key, std::move(value), bytes});
        try {
            m_index.emplace(key, m_entries.begin());
        } catch (...) {
            m_entries.pop_front();
            throw;
        }
        m_used += bytes;
        while (m_used > m_budget) {
            m_used -= m_entries.back().bytes;
            m_index.erase(m_entries.back().key);
            m_entries.pop_back();
        }
    }

    std::pair<size_t, size_t> CountAndBytes() {
        std::lock_guard lock(m_mutex);
        return {m_entries.size(), m_used};
    }

    void Clear() {
        std::lock_guard lock(m_mutex);
        m_index.clear();
        m_entries.clear();
        m_used = 0;
    }

private:
    struct Entry {
        std::string key;
        std::shared_ptr<const Value> value;
        size_t bytes;
    };
    std::mutex m_mutex;
    const size_t m_budget;
    size_t m_used = 0;
    std::list<Entry> m_entries;  // most recently used first
    std::unordered_map<std::string, typename std::list<Entry>::iterator> m_index;
};

}  // namespace pdflib
