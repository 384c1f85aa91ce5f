#include "host/document.h"

#include <climits>

namespace tulvar_host {

int KeyRegistry::getKeyId(std::string_view name) {
    std::lock_guard guard(m_lock);
    if (auto found = m_ids.find(name); found != m_ids.end()) return found->second;
    if (m_names.size() >= static_cast<std::size_t>(INT_MAX)) return 0;
    const std::string& stored = m_names.emplace_back(name);
    const int id = static_cast<int>(m_names.size());
    m_ids.emplace(std::string_view(stored), id);
    return id;
}

const char* KeyRegistry::getKeyName(int id) const {
    std::lock_guard guard(m_lock);
    if (id < 1 || static_cast<std::size_t>(id) > m_names.size()) return nullptr;
    return m_names[static_cast<std::size_t>(id) - 1].c_str();
}

}  // namespace tulvar_host
