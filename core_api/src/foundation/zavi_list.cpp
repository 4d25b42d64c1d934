// zavi_list.cpp: walks that survive changes to their list, and sorting a list by its nodes' keys.
#include "zavi_list.h"

#include <algorithm>

namespace ZAVI
{
ListWalk::ListWalk(ListWalk *&walks, LinkedListNode &head)
    : mWalks(walks), mOuter(walks), mHead(&head), mNext(head.getNext())
{
    walks = this;
}

ListWalk::~ListWalk() { mWalks = mOuter; }

void sortListByKey(LinkedListNode &list)
{
    sortListBy(list, [](const LinkedListNode &a, const LinkedListNode &b) { return a.getKey() < b.getKey(); });
}

namespace
{
// The nodes of a long list lie apart in memory and have left the caches since they were read:
// the passes over the array ask for the node some entries ahead of the one they read or link.
constexpr uint32_t kNodeLookAhead = 16;

[[gnu::always_inline]] inline void prefetchNodeAhead(const ListSortEntry *entries, uint32_t count, uint32_t i)
{
    if (i + kNodeLookAhead < count)
    {
        prefetch(entries[i + kNodeLookAhead].node);
    }
}

// Reads the keys of the nodes the array held, as long as the list still links exactly those nodes
// in that order; false where it does not.
bool readHeldKeys(const LinkedListNode &list, ListSortEntry *entries, uint32_t count)
{
    if (count == 0 || list.getPrev() != entries[count - 1].node)
    {
        return false;
    }
    // Following the previous links from the head meets every node of the list once: where each
    // held node's previous is the one held before it, the list is the array.
    const LinkedListNode *previous = &list;
    for (uint32_t i = 0; i < count; i++)
    {
        prefetchNodeAhead(entries, count, i);
        const LinkedListNode *node = entries[i].node;
        if (node->getPrev() != previous)
        {
            return false;
        }
        entries[i].key = node->getKey();
        entries[i].place = i;
        previous = node;
    }
    return true;
}

// Reads the list into the array; false when it has more nodes than the array holds.
bool readList(const LinkedListNode &list, ListSortEntry *entries, uint32_t capacity, uint32_t *count)
{
    uint32_t n = 0;
    for (LinkedListNode *node = list.getNext(); node != &list; node = node->getNext())
    {
        if (n == capacity)
        {
            return false;
        }
        entries[n] = {node->getKey(), n, node};
        n++;
    }
    *count = n;
    return true;
}

bool entryBefore(const ListSortEntry &a, const ListSortEntry &b)
{
    return a.key != b.key ? a.key < b.key : a.place < b.place;
}

// Sorts the entries, read in list order, by key and then place. Insertion keeps a list whose keys
// mostly kept their order linear; past a budget of moves the rest goes to a general sort, which
// the places keep in the same order.
void sortEntries(ListSortEntry *entries, uint32_t count)
{
    constexpr uint64_t kMovesPerEntry = 8;
    uint64_t budget = kMovesPerEntry * count;
    for (uint32_t i = 1; i < count; i++)
    {
        const ListSortEntry entry = entries[i];
        uint32_t j = i;
        while (j > 0 && entry.key < entries[j - 1].key)
        {
            if (budget == 0)
            {
                entries[j] = entry;
                std::sort(entries, entries + count, entryBefore);
                return;
            }
            budget--;
            entries[j] = entries[j - 1];
            j--;
        }
        entries[j] = entry;
    }
}
} // namespace

void sortListByKey(LinkedListNode &list, ListSortEntry *scratch, uint32_t capacity, uint32_t *held)
{
    uint32_t count = *held <= capacity ? *held : 0;
    *held = 0;
    if (!readHeldKeys(list, scratch, count) && !readList(list, scratch, capacity, &count))
    {
        return sortListByKey(list);
    }
    sortEntries(scratch, count);
    // Links that already hold are not stored again: a list that kept most of its order leaves
    // most of its nodes' lines clean.
    LinkedListNode *previous = &list;
    for (uint32_t i = 0; i < count; i++)
    {
        prefetchNodeAhead(scratch, count, i);
        LinkedListNode *node = scratch[i].node;
        if (previous->getNext() != node)
        {
            previous->setNext(node);
        }
        if (node->getPrev() != previous)
        {
            node->setPrev(previous);
        }
        previous = node;
    }
    previous->setNext(&list);
    list.setPrev(previous);
    *held = count;
}

} // namespace ZAVI
