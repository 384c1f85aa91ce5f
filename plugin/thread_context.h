// The per-thread record: which value factory the values created on a thread come from.
//
// Records form one process-wide singly linked list, found by operating-system thread id. It is
// only ever appended to, and every link (the head included) is atomic, so threads that look up
// or append their first record at the same moment need no lock and lose nothing. Records live
// until the module unloads.
#pragma once

#include <sys/types.h>

#include <atomic>

namespace BNB_PLUGIN {

class ivalue_factory;

struct PluginThreadData {
    ivalue_factory* m_valueFactory = nullptr;  // not owned
};

template <class Data>
class BNThreadContext {
public:
    explicit BNThreadContext(pid_t threadId) : m_threadId(threadId), m_pData(new Data()) {}
    BNThreadContext(const BNThreadContext&) = delete;
    BNThreadContext& operator=(const BNThreadContext&) = delete;

    // Destroys the rest of the list behind this node, then its own data.
    virtual ~BNThreadContext() {
        delete m_next.load(std::memory_order_acquire);
        delete m_pData;
    }

    const pid_t m_threadId;
    std::atomic<BNThreadContext*> m_next{nullptr};
    Data* const m_pData;  // owned
};

// The calling thread's record, created on first use. Throws std::bad_alloc only when its first
// record cannot be allocated.
PluginThreadData& CurrentThreadData();

}  // namespace BNB_PLUGIN
