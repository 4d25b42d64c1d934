// zavi_map.h: a map from integer keys to values, with power-of-two buckets of node indices. Nodes
// are never moved while others are added, and freed nodes are reused first.
#ifndef ZAVI_MAP_H
#define ZAVI_MAP_H

#include "zavi_array.h"

#include <bit>

namespace ZAVI
{
template <class K, class V> struct HashMapNode
{
    K key;
    int32_t next; // index of the next node of the bucket, INDEX_NONE at the end
    V value;
};

template <class K, class V, bool Tracked = true> class HashMap
{
    static_assert(sizeof(K) == 4 || sizeof(K) == 8, "keys are 32-bit or 64-bit integers");

public:
    using Node = HashMapNode<K, V>;

    constexpr HashMap() = default;
    HashMap(const HashMap &) = delete;
    HashMap &operator=(const HashMap &) = delete;

    int32_t count() const { return mNodeCount; }
    int32_t bucketCount() const { return mBuckets.count(); }

    // The value stored for key, or null.
    V *find(K key) const
    {
        if (mNodeCount == 0)
        {
            return nullptr;
        }
        const int32_t index = findNode(key);
        return index == INDEX_NONE ? nullptr : &mNodes.data()[index].value;
    }

    // The bucket that key falls in; INDEX_NONE while there are no buckets.
    int32_t bucketOf(K key) const
    {
        const int32_t buckets = mBuckets.count();
        if (!ZAVI_ASSERT(buckets != 0))
        {
            return INDEX_NONE;
        }
        uint64_t hash = uint64_t(key);
        if constexpr (sizeof(K) == 8)
        {
            hash ^= hash >> 32;
        }
        return int32_t(hash & uint64_t(buckets - 1));
    }

    // Index of the node that holds key, INDEX_NONE when absent.
    int32_t findNode(K key) const
    {
        const int32_t bucket = bucketOf(key);
        if (bucket == INDEX_NONE)
        {
            return INDEX_NONE;
        }
        for (int32_t index = mBuckets.data()[bucket]; index != INDEX_NONE; index = mNodes.data()[index].next)
        {
            if (mNodes.data()[index].key == key)
            {
                return index;
            }
        }
        return INDEX_NONE;
    }

    // Adds a key that is not present; ZAVI_ERR_INTERNAL_ERROR when it is.
    ZAVI_RESULT insert(K key, const V &value)
    {
        if (!ZAVI_ASSERT(mNodeCount != (int)INDEX_NONE))
        {
            return ZAVI_ERR_INTERNAL_ERROR;
        }
        if (mNodeCount == mBuckets.count())
        {
            ZAVI_CHECK(rehash(mNodeCount * 2 > 4 ? mNodeCount * 2 : 4));
        }
        if (!ZAVI_ASSERT(findNode(key) == INDEX_NONE))
        {
            return ZAVI_ERR_INTERNAL_ERROR;
        }
        int32_t index = INDEX_NONE;
        ZAVI_CHECK(allocateNode(key, value, &index));
        linkAtEnd(bucketOf(key), index);
        mNodeCount++;
        return ZAVI_OK;
    }

    // Removes key when present.
    ZAVI_RESULT remove(K key)
    {
        if (mNodeCount == 0)
        {
            return ZAVI_OK;
        }
        const int32_t bucket = bucketOf(key);
        if (bucket == INDEX_NONE)
        {
            return ZAVI_OK;
        }
        Node *nodes = mNodes.data();
        int32_t *link = &mBuckets.data()[bucket];
        while (*link != INDEX_NONE && nodes[*link].key != key)
        {
            link = &nodes[*link].next;
        }
        const int32_t index = *link;
        if (index == INDEX_NONE)
        {
            return ZAVI_OK;
        }
        *link = nodes[index].next;
        nodes[index].value = V();
        nodes[index].next = mFreeList;
        mFreeList = index;
        mNodeCount--;
        return ZAVI_OK;
    }

    // Sets up buckets of an empty map ahead of its entries.
    ZAVI_RESULT reserve(int32_t bucketCount)
    {
        if (!ZAVI_ASSERT(mNodeCount == 0 && std::has_single_bit(uint32_t(bucketCount))))
        {
            return ZAVI_ERR_INTERNAL_ERROR;
        }
        return bucketCount > mBuckets.count() ? rehash(bucketCount) : ZAVI_OK;
    }

    ZAVI_RESULT clear()
    {
        ZAVI_CHECK(mBuckets.clear());
        ZAVI_CHECK(mNodes.clear());
        mFreeList = INDEX_NONE;
        mNodeCount = 0;
        return ZAVI_OK;
    }

    // Calls visit(key, value) for every entry; for walks that change nothing.
    template <class F> void forEach(F &&visit) const
    {
        for (int32_t bucket = 0; bucket < mBuckets.count(); bucket++)
        {
            for (int32_t index = mBuckets.data()[bucket]; index != INDEX_NONE; index = mNodes.data()[index].next)
            {
                visit(mNodes.data()[index].key, mNodes.data()[index].value);
            }
        }
    }

private:
    void linkAtEnd(int32_t bucket, int32_t index)
    {
        Node *nodes = mNodes.data();
        int32_t *link = &mBuckets.data()[bucket];
        while (*link != INDEX_NONE)
        {
            link = &nodes[*link].next;
        }
        *link = index;
    }

    ZAVI_RESULT allocateNode(K key, const V &value, int32_t *index)
    {
        if (mFreeList != INDEX_NONE)
        {
            *index = mFreeList;
            Node &node = mNodes.data()[mFreeList];
            mFreeList = node.next;
            node = Node{key, INDEX_NONE, value};
            return ZAVI_OK;
        }
        ZAVI_CHECK(mNodes.append(Node{key, INDEX_NONE, value}));
        *index = mNodes.count() - 1;
        return ZAVI_OK;
    }

    // Spreads the nodes over newCount buckets; only while the map is full, so no node is free.
    ZAVI_RESULT rehash(int32_t newCount)
    {
        if (!ZAVI_ASSERT(newCount > mBuckets.count()) || !ZAVI_ASSERT(mNodes.count() == mBuckets.count()) ||
            !ZAVI_ASSERT(mFreeList == INDEX_NONE))
        {
            return ZAVI_ERR_INTERNAL_ERROR;
        }
        if (mNodes.capacity() < newCount)
        {
            ZAVI_CHECK(mNodes.reallocate(newCount));
        }
        ZAVI_CHECK(mBuckets.resize(newCount));
        for (int32_t &bucket : mBuckets)
        {
            bucket = INDEX_NONE;
        }
        for (int32_t index = 0; index < mNodes.count(); index++)
        {
            mNodes.data()[index].next = INDEX_NONE;
            linkAtEnd(bucketOf(mNodes.data()[index].key), index);
        }
        return ZAVI_OK;
    }

    DynamicArray<int32_t, Tracked> mBuckets;
    DynamicArray<Node, Tracked> mNodes;
    int32_t mFreeList = INDEX_NONE;
    int32_t mNodeCount = 0;
};

} // namespace ZAVI

#endif
