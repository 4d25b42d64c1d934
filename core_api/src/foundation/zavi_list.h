// zavi_list.h: an intrusive, circular, doubly linked list. A node is either a list head or the
// link that an object carries; an unlinked node points at itself, so that linking and unlinking
// never need a test for the ends. Each node carries its object and a sort key.
#ifndef ZAVI_LIST_H
#define ZAVI_LIST_H

#include "zavi_types.h"

namespace ZAVI
{
constexpr uint32_t kListKeyNone = 0xFFFFFFFF;

class LinkedListNode
{
public:
    LinkedListNode() = default;
    LinkedListNode(const LinkedListNode &) = delete;
    LinkedListNode &operator=(const LinkedListNode &) = delete;

    // Makes the node an empty list (or an unlinked link) again without touching its neighbours.
    void initNode()
    {
        mNext = this;
        mPrev = this;
        mKey = kListKeyNone;
    }

    bool isEmpty() const { return mNext == this; }
    LinkedListNode *getNext() const { return mNext; }
    LinkedListNode *getPrev() const { return mPrev; }
    void *getData() const { return mData; }
    void setData(void *data) { mData = data; }
    template <class T> T *getDataAs() const { return static_cast<T *>(mData); }
    uint32_t getKey() const { return mKey; }
    void setKey(uint32_t key) { mKey = key; }

    // Links this node right after the given one (at the front when it is a list head).
    void addAfter(LinkedListNode *node)
    {
        mNext = node->mNext;
        mPrev = node;
        node->mNext->mPrev = this;
        node->mNext = this;
    }
    // Links this node right before the given one (at the tail when it is a list head).
    void addBefore(LinkedListNode *node)
    {
        mNext = node;
        mPrev = node->mPrev;
        node->mPrev->mNext = this;
        node->mPrev = this;
    }
    // Unlinks the node; an unlinked node stays as it is.
    void removeNode()
    {
        mPrev->mNext = mNext;
        mNext->mPrev = mPrev;
        mNext = this;
        mPrev = this;
    }

    // Used by code that relinks a whole chain at once (sorting).
    void setNext(LinkedListNode *next) { mNext = next; }
    void setPrev(LinkedListNode *prev) { mPrev = prev; }

    // Number of nodes after the head.
    int32_t count() const
    {
        int32_t n = 0;
        for (const LinkedListNode *node = mNext; node != this; node = node->mNext)
        {
            n++;
        }
        return n;
    }

private:
    LinkedListNode *mNext = this;
    LinkedListNode *mPrev = this;
    void *mData = nullptr;
    uint32_t mKey = kListKeyNone;
};

// Sorts the list after the head by key, ascending and unsigned; nodes with equal keys keep their
// order. A merge sort of the runs already in order: n for a sorted list, n log n at worst, no
// allocation.
void sortListByKey(LinkedListNode &list);

// One node of a list with its key and place, for sorting a long list in an array.
struct ListSortEntry
{
    uint32_t key;
    uint32_t place;
    LinkedListNode *node;
};

// The same order as sortListByKey, found in the scratch array when the list has at most capacity
// nodes: one pass over the nodes to read them and one to link them, where a merge of links visits
// every node once per pass. A longer list is sorted by its links.
void sortListByKey(LinkedListNode &list, ListSortEntry *scratch, uint32_t capacity);

} // namespace ZAVI

#endif
