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

    // The node at a position after the head, counted from 0; null for a negative position or one
    // past the end.
    LinkedListNode *at(int32_t index) const
    {
        if (index < 0)
        {
            return nullptr;
        }
        for (LinkedListNode *node = mNext; node != this; node = node->mNext)
        {
            if (index-- == 0)
            {
                return node;
            }
        }
        return nullptr;
    }

    // The data, as a T, of the first node after the head that match accepts; null when none does.
    template <class T, class Match> T *findData(Match &&match) const
    {
        for (LinkedListNode *node = mNext; node != this; node = node->mNext)
        {
            T *data = node->getDataAs<T>();
            if (match(data))
            {
                return data;
            }
        }
        return nullptr;
    }

private:
    LinkedListNode *mNext = this;
    LinkedListNode *mPrev = this;
    void *mData = nullptr;
    uint32_t mKey = kListKeyNone;
};

// The same circular list over records that carry plain `next` and `prev` fields of their own: for
// records that live in raw memory, or that are both a queue's head and its entries, where a
// LinkedListNode does not fit.
namespace ring
{
// Links node right before at: at the tail when at is the list's head.
template <class Node> void linkBefore(Node *at, Node *node)
{
    node->next = at;
    node->prev = at->prev;
    at->prev->next = node;
    at->prev = node;
}

// Unlinks node and leaves it pointing at itself.
template <class Node> void unlink(Node *node)
{
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->next = node->prev = node;
}

// A ring with no head node of its own, reached through a pointer to its first record that is null
// while the ring is empty: node joins at the tail.
template <class Node> void append(Node *&first, Node *node)
{
    if (first)
    {
        linkBefore(first, node);
    }
    else
    {
        node->next = node->prev = node;
        first = node;
    }
}

// Takes node out of such a ring, moving first on when node was it.
template <class Node> void remove(Node *&first, Node *node)
{
    if (node->next == node)
    {
        first = nullptr;
        return;
    }
    if (first == node)
    {
        first = node->next;
    }
    unlink(node);
}
} // namespace ring

// A walk over a list whose steps may take nodes out of it, as a host callback raised by one step
// may stop a channel or release a group that the walk would visit next. The walks in progress
// form a stack (they may nest); whatever takes a node out of a walked list first calls passing(),
// which moves each walk that would visit that node next on to the node after it. A node that
// joins the list during the walk is visited when the walk reaches it.
class ListWalk
{
public:
    // Out of line: the walk stands on the stack of its caller, which it leaves again.
    ListWalk(ListWalk *&walks, LinkedListNode &head);
    ~ListWalk();
    ListWalk(const ListWalk &) = delete;
    ListWalk &operator=(const ListWalk &) = delete;

    // The node to visit now, or null once the walk is past the last one.
    LinkedListNode *next()
    {
        if (mNext == mHead)
        {
            return nullptr;
        }
        LinkedListNode *node = mNext;
        mNext = node->getNext();
        return node;
    }

    // Called while node is still linked, just before it leaves its list.
    static void passing(ListWalk *walks, const LinkedListNode *node)
    {
        for (ListWalk *walk = walks; walk; walk = walk->mOuter)
        {
            if (walk->mNext == node)
            {
                walk->mNext = node->getNext();
            }
        }
    }

private:
    ListWalk *&mWalks;
    ListWalk *mOuter;
    LinkedListNode *mHead;
    LinkedListNode *mNext;
};

namespace list_sort
{
// Cuts the null-terminated chain after its first run in order (a node that does not go before
// its predecessor continues the run) and returns the node after the cut.
template <class Before> LinkedListNode *cutRun(LinkedListNode *first, Before &before)
{
    LinkedListNode *node = first;
    while (node->getNext() && !before(*node->getNext(), *node))
    {
        node = node->getNext();
    }
    LinkedListNode *rest = node->getNext();
    node->setNext(nullptr);
    return rest;
}

// Merges two null-terminated runs onto *tail (where neither goes first, a's node does, which keeps
// the sort stable) and returns the last node merged.
template <class Before>
LinkedListNode *mergeRuns(LinkedListNode *a, LinkedListNode *b, LinkedListNode *tail, Before &before)
{
    while (a && b)
    {
        LinkedListNode **smaller = before(*b, *a) ? &b : &a;
        LinkedListNode *taken = *smaller;
        *smaller = taken->getNext();
        tail->setNext(taken);
        taken->setPrev(tail);
        tail = taken;
    }
    for (LinkedListNode *rest = a ? a : b; rest; rest = rest->getNext())
    {
        tail->setNext(rest);
        rest->setPrev(tail);
        tail = rest;
    }
    return tail;
}
} // namespace list_sort

// Sorts the list after the head by the order before(a, b) defines (true where a goes first);
// nodes that neither goes before keep their order. A natural merge sort: each pass merges
// neighbouring runs that are already in order, so that a list that was sorted in the previous
// update and has changed a little takes one or two passes, and any list at most log2 n; no
// allocation.
template <class Before> void sortListBy(LinkedListNode &list, Before before)
{
    if (list.isEmpty())
    {
        return;
    }
    list.getPrev()->setNext(nullptr);
    LinkedListNode *first = list.getNext();
    LinkedListNode *last = nullptr;
    for (bool merged = true; merged;)
    {
        merged = false;
        LinkedListNode head;
        LinkedListNode *tail = &head;
        for (LinkedListNode *rest = first; rest;)
        {
            LinkedListNode *a = rest;
            LinkedListNode *b = list_sort::cutRun(a, before);
            rest = b ? list_sort::cutRun(b, before) : nullptr;
            merged = merged || b;
            tail = list_sort::mergeRuns(a, b, tail, before);
        }
        first = head.getNext();
        last = tail;
        head.setNext(&head);
        head.setPrev(&head);
    }
    // Close the chain again around the head.
    list.setNext(first);
    first->setPrev(&list);
    list.setPrev(last);
    last->setNext(&list);
}

// Sorts the list after the head by key, ascending and unsigned; nodes with equal keys keep their
// order: n for a sorted list, n log n at worst.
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
//
// *held is the number of entries at the front of scratch that hold the list's nodes in the order
// the last sort left them (0 for none), and is set to the number that hold its order now (0 when
// the list was sorted by its links). Where the list has not changed since, its nodes are read
// from the array, each without waiting for the one before, and the array, most of whose keys
// kept their order, is sorted by insertion.
void sortListByKey(LinkedListNode &list, ListSortEntry *scratch, uint32_t capacity, uint32_t *held);

} // namespace ZAVI

#endif
