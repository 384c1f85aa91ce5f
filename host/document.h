// What all host objects of one session share: the data tree, the key names, the version texts
// and what the plug-in told the host.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace tulvar_host {

// Integer ids for names. Ids start at 1 and never change for a name; a name's text stays valid
// as long as the registry, since plug-ins keep the pointers that getKeyName hands out.
struct KeyRegistry {
    int getKeyId(std::string_view name);
    const char* getKeyName(int id) const;  // null when unknown

private:
    mutable std::mutex m_lock;
    std::deque<std::string> m_names;  // a deque never moves its elements
    std::unordered_map<std::string_view, int> m_ids;
};

struct HostSession {
    nlohmann::json tree = nlohmann::json::object();
    KeyRegistry keys;
    std::u16string contextVersion = u"1.01", dataTreeVersion = u"1.0", valueFactoryVersion = u"1.0";
    std::string outputBase;                        // makeFileName: outputBase + "." + extension
    std::vector<std::string> registeredFunctions;  // names given to registerFunction, in order
    std::vector<std::string> messages;             // texts given to reportMessage
    bool fatalNotified = false;                    // set by notifyFatalError
};

}  // namespace tulvar_host
