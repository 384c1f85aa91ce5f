// The reference-counted handle through which the plug-in owns every object it gets from its host.
//
// A handle is the object pointer and a heap counter shared by all copies; the counter changes
// atomically, so copies may be made and dropped on several threads at once (one handle object
// itself is not locked). The last handle destroys the object: host objects through `release(1)`,
// anything else through `delete`.
#pragma once

#include <atomic>
#include <new>
#include <type_traits>

#include "plugin/host_interfaces.h"
#include "plugin/thread_context.h"

namespace BNB_PLUGIN {

template <class T>
class host_ptr {
public:
    host_ptr() noexcept = default;

    // Takes ownership. When no counter can be had the object is destroyed at once and the
    // handle stays empty, so nothing leaks and nothing throws.
    explicit host_ptr(T* object) noexcept { Adopt(object); }

    host_ptr(const host_ptr& other) noexcept : m_object(other.m_object), m_count(other.m_count) {
        if (m_count) m_count->fetch_add(1, std::memory_order_relaxed);
    }

    host_ptr(host_ptr&& other) noexcept : m_object(other.m_object), m_count(other.m_count) {
        other.m_object = nullptr;
        other.m_count = nullptr;
    }

    host_ptr& operator=(const host_ptr& other) noexcept {
        if (m_count == other.m_count) return *this;  // same object (or both empty): nothing changes
        if (other.m_count) other.m_count->fetch_add(1, std::memory_order_relaxed);
        Release();
        m_object = other.m_object;
        m_count = other.m_count;
        return *this;
    }

    host_ptr& operator=(host_ptr&& other) noexcept {
        if (this == &other) return *this;
        if (m_count == other.m_count) {
            other.Release();
            return *this;
        }
        Release();
        m_object = other.m_object;
        m_count = other.m_count;
        other.m_object = nullptr;
        other.m_count = nullptr;
        return *this;
    }

    ~host_ptr() { Release(); }

    // Drops this handle's share and leaves it empty.
    void reset() noexcept { Release(); }

    // Drops this handle's share and takes ownership of `object`.
    void reset(T* object) noexcept {
        Release();
        Adopt(object);
    }

    // The object, or null when empty; never creates anything.
    T* get() const noexcept { return m_object; }

    // The value access. An empty handle to a value first fills itself with a new value from the
    // factory bound to the calling thread (null when the thread has none or it gives none).
    T* value() {
        if constexpr (std::is_same_v<T, ivalue>) {
            if (!m_object) {
                if (ivalue_factory* factory = CurrentThreadData().m_valueFactory) reset(factory->createValue());
            }
        }
        return m_object;
    }

    T* operator->() { return value(); }
    explicit operator bool() const noexcept { return m_object != nullptr; }

    // The number of handles sharing the object (0 when empty); for tests and diagnostics only.
    long use_count() const noexcept { return m_count ? m_count->load(std::memory_order_relaxed) : 0; }

private:
    void Adopt(T* object) noexcept {
        if (!object) return;
        m_count = new (std::nothrow) std::atomic<long>(1);
        if (!m_count) {
            Destroy(object);
            return;
        }
        m_object = object;
    }

    void Release() noexcept {
        std::atomic<long>* count = m_count;
        T* object = m_object;
        m_object = nullptr;
        m_count = nullptr;
        if (count && count->fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete count;
            Destroy(object);
        }
    }

    static void Destroy(T* object) noexcept {
        if constexpr (requires { object->release(1); }) {
            object->release(1);
        } else {
            delete object;
        }
    }

    T* m_object = nullptr;
    std::atomic<long>* m_count = nullptr;
};

}  // namespace BNB_PLUGIN
