#include "plugin/thread_context.h"

#include <unistd.h>

#include <memory>

namespace BNB_PLUGIN {
namespace {

using ThreadRecord = BNThreadContext<PluginThreadData>;

// Owns the whole list; its destruction at module unload frees every record. Records are taken
// off one by one, so a host that ran through many threads does not recurse once per record.
struct ThreadList {
    std::atomic<ThreadRecord*> head{nullptr};
    ~ThreadList() {
        ThreadRecord* node = head.exchange(nullptr, std::memory_order_acq_rel);
        while (node) {
            ThreadRecord* next = node->m_next.exchange(nullptr, std::memory_order_acq_rel);
            delete node;
            node = next;
        }
    }
};

ThreadList g_threads;

}  // namespace

PluginThreadData& CurrentThreadData() {
    const pid_t self = gettid();
    std::unique_ptr<ThreadRecord> fresh;
    std::atomic<ThreadRecord*>* link = &g_threads.head;
    for (;;) {
        // Walk on from where we stopped: links are only ever set once, from null.
        for (ThreadRecord* node = link->load(std::memory_order_acquire); node;
             node = link->load(std::memory_order_acquire)) {
            if (node->m_threadId == self) return *node->m_pData;  // `fresh`, if any, goes
            link = &node->m_next;
        }
        if (!fresh) fresh = std::make_unique<ThreadRecord>(self);
        ThreadRecord* expected = nullptr;
        if (link->compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel)) {
            return *fresh.release()->m_pData;
        }
        // Another thread linked its record here first; keep walking behind it.
    }
}

}  // namespace BNB_PLUGIN
