// zavi_atomic.h: single words that one thread rewrites while another reads them in place without
// a lock (a published result, a parameter a setter stores, a clock the mixer moves on). Each is
// read and written whole. The relaxed pair gives no ordering; the published pair is for a
// pointer whose reader goes on to read the object it points at, which the writer readied first.
#ifndef ZAVI_ATOMIC_H
#define ZAVI_ATOMIC_H

#include <atomic>
#include <type_traits>

namespace ZAVI
{
template <class T> T loadRelaxed(const T &value)
{
    return std::atomic_ref<T>(const_cast<T &>(value)).load(std::memory_order_relaxed);
}

template <class T> void storeRelaxed(T &value, std::type_identity_t<T> newValue)
{
    std::atomic_ref<T>(value).store(newValue, std::memory_order_relaxed);
}

// Stores newValue and gives what it replaced, so that a flag one thread raises and another takes
// down is never lost between the two.
template <class T> T exchangeRelaxed(T &value, std::type_identity_t<T> newValue)
{
    return std::atomic_ref<T>(value).exchange(newValue, std::memory_order_relaxed);
}

template <class T> T loadPublished(const T &value)
{
    return std::atomic_ref<T>(const_cast<T &>(value)).load(std::memory_order_acquire);
}

template <class T> void storePublished(T &value, std::type_identity_t<T> newValue)
{
    std::atomic_ref<T>(value).store(newValue, std::memory_order_release);
}
} // namespace ZAVI

#endif
