// zavi_array.h: a growable array of trivially copyable elements in global-pool memory, which may
// also sit over storage that it does not own.
#ifndef ZAVI_ARRAY_H
#define ZAVI_ARRAY_H

#include "zavi_debug.h"
#include "zavi_memory.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace ZAVI
{
constexpr int32_t INDEX_NONE = -1;

namespace detail
{
// The largest allocation any container makes.
constexpr uint64_t kMaxContainerBytes = 0x3FFFFFFF;

// The containers' allocations: tracked, or untracked for the memory tracker's own storage.
template <bool Tracked> void *containerAlloc(uint64_t bytes, bool clear, const char *file, int line)
{
    if (bytes == 0 || bytes > kMaxContainerBytes)
    {
        return nullptr;
    }
    return globalPool()->alloc(uint32_t(bytes), file, line, ZAVI_MEMORY_NORMAL, clear, Tracked);
}

template <bool Tracked> void containerFree(void *pointer, const char *file, int line)
{
    globalPool()->free(pointer, file, line, Tracked);
}

inline void logOutOfBounds(int32_t index, int32_t size, const void *data)
{
    ZAVI_LOG(ZAVI_DEBUG_ERROR, "DynamicArray", "operator []",
             "Out of bounds array access index %d with array size %d (data %p)\n", index, size, data);
}
} // namespace detail

template <class T, bool Tracked = true> class DynamicArray
{
    static_assert(std::is_trivially_copyable_v<T>, "elements are moved bytewise");

public:
    constexpr DynamicArray() = default;
    ~DynamicArray() { release(); }
    DynamicArray(const DynamicArray &) = delete;
    DynamicArray &operator=(const DynamicArray &) = delete;

    // Works over storage of capacity elements that belongs to the caller, size of them in use;
    // the array never frees it.
    void setExternal(T *data, int32_t capacity, int32_t size)
    {
        release();
        mData = data;
        mCapacity = -capacity;
        mSize = size;
    }

    int32_t count() const { return mSize; }
    int32_t capacity() const { return mCapacity < 0 ? -mCapacity : mCapacity; }
    bool ownsStorage() const { return mCapacity > 0; }
    T *data() const { return mData; }
    T *begin() const { return mData; }
    T *end() const { return mData + mSize; }

    // The element at index, or null (logged) when the index is outside the array.
    T *at(int32_t index) const
    {
        if (index < 0 || index >= mSize)
        {
            detail::logOutOfBounds(index, mSize, mData);
            return nullptr;
        }
        return mData + index;
    }
    ZAVI_RESULT get(int32_t index, T *value) const
    {
        const T *element = at(index);
        if (!element)
        {
            return ZAVI_ERR_INTERNAL_ERROR;
        }
        *value = *element;
        return ZAVI_OK;
    }
    ZAVI_RESULT set(int32_t index, const T &value)
    {
        T *element = at(index);
        if (!element)
        {
            return ZAVI_ERR_INTERNAL_ERROR;
        }
        *element = value;
        return ZAVI_OK;
    }

    // Moves the elements to owned storage of exactly newCapacity elements (none for 0).
    ZAVI_RESULT reallocate(int32_t newCapacity)
    {
        if (!ZAVI_ASSERT(newCapacity >= mSize))
        {
            return ZAVI_ERR_INTERNAL_ERROR;
        }
        T *data = nullptr;
        if (newCapacity > 0)
        {
            data = static_cast<T *>(
                detail::containerAlloc<Tracked>(uint64_t(newCapacity) * sizeof(T), false, __FILE__, __LINE__));
            if (!data)
            {
                ZAVI_ASSERT(data);
                return ZAVI_ERR_OUT_OF_MEMORY;
            }
            if (mSize > 0)
            {
                std::memcpy(static_cast<void *>(data), mData, size_t(mSize) * sizeof(T));
            }
        }
        release();
        mData = data;
        mCapacity = newCapacity;
        return ZAVI_OK;
    }

    // New elements are not initialised.
    ZAVI_RESULT resize(int32_t newSize)
    {
        if (!ZAVI_ASSERT(newSize >= 0))
        {
            return ZAVI_ERR_INTERNAL_ERROR;
        }
        if (newSize > capacity())
        {
            ZAVI_CHECK(reallocate(newSize));
        }
        mSize = newSize;
        return ZAVI_OK;
    }

    // Growth goes to the larger of 1.5 times the capacity, the size + 1 and kMinimumGrowth; a
    // failure leaves the array unchanged.
    ZAVI_RESULT append(const T &value)
    {
        ZAVI_CHECK(makeRoomForOne(kMinimumGrowth));
        mData[mSize++] = value;
        return ZAVI_OK;
    }

    // Inserts value before the element at index (0 to the size). Growth is append's, with
    // minimumCapacity in place of kMinimumGrowth; a failure leaves the array unchanged.
    ZAVI_RESULT insertAt(int32_t index, const T &value, int32_t minimumCapacity = kMinimumGrowth)
    {
        if (!ZAVI_ASSERT(index >= 0 && index <= mSize))
        {
            return ZAVI_ERR_INTERNAL_ERROR;
        }
        ZAVI_CHECK(makeRoomForOne(minimumCapacity));
        std::memmove(static_cast<void *>(mData + index + 1), mData + index, size_t(mSize - index) * sizeof(T));
        mData[index] = value;
        mSize++;
        return ZAVI_OK;
    }

    ZAVI_RESULT clear()
    {
        mSize = 0;
        if (capacity() >= 1)
        {
            ZAVI_CHECK(reallocate(0));
        }
        return ZAVI_OK;
    }

private:
    // The fewest elements that a growing array makes room for.
    static constexpr int32_t kMinimumGrowth = 4;

    // Grows the storage when it has no room for one more element.
    ZAVI_RESULT makeRoomForOne(int32_t minimumCapacity)
    {
        if (mSize + 1 <= capacity())
        {
            return ZAVI_OK;
        }
        const int64_t grown = int64_t(capacity()) * 3 / 2;
        const int64_t newCapacity = std::max({grown, int64_t(mSize) + 1, int64_t(minimumCapacity)});
        if (newCapacity > INT32_MAX)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        return reallocate(int32_t(newCapacity));
    }

    // Drops the storage, freeing it only when owned.
    void release()
    {
        if (mCapacity > 0)
        {
            detail::containerFree<Tracked>(mData, __FILE__, __LINE__);
        }
        mData = nullptr;
        mCapacity = 0;
    }

    T *mData = nullptr;
    int32_t mSize = 0;
    int32_t mCapacity = 0; // negative: external storage of -mCapacity elements
};

} // namespace ZAVI

#endif
