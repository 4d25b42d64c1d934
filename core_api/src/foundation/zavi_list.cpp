// zavi_list.cpp: sorting a list by its nodes' keys.
#include "zavi_list.h"

#include <algorithm>

namespace ZAVI
{
namespace
{
// Cuts the null-terminated chain after its first run of keys in ascending order (equal keys
// continue a run) and returns the node after the cut.
LinkedListNode *cutRun(LinkedListNode *first)
{
    LinkedListNode *node = first;
    while (node->getNext() && node->getKey() <= node->getNext()->getKey())
    {
        node = node->getNext();
    }
    LinkedListNode *rest = node->getNext();
    node->setNext(nullptr);
    return rest;
}

// Merges two null-terminated runs onto *tail (on equal keys a's node comes first, which keeps
// the sort stable) and returns the last node merged.
LinkedListNode *mergeRuns(LinkedListNode *a, LinkedListNode *b, LinkedListNode *tail)
{
    while (a && b)
    {
        LinkedListNode **smaller = (b->getKey() < a->getKey()) ? &b : &a;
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
} // namespace

// A natural merge sort: each pass merges neighbouring runs that are already in order, so that a
// list that was sorted in the previous update and has changed a little takes one or two passes,
// and any list at most log2 n.
void sortListByKey(LinkedListNode &list)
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
            LinkedListNode *b = cutRun(a);
            rest = b ? cutRun(b) : nullptr;
            merged = merged || b;
            tail = mergeRuns(a, b, tail);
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

void sortListByKey(LinkedListNode &list, ListSortEntry *scratch, uint32_t capacity)
{
    uint32_t count = 0;
    for (LinkedListNode *node = list.getNext(); node != &list; node = node->getNext())
    {
        if (count == capacity)
        {
            return sortListByKey(list);
        }
        scratch[count] = {node->getKey(), count, node};
        count++;
    }
    // Keys first, then the place in the list: equal keys keep their order.
    std::sort(scratch, scratch + count, [](const ListSortEntry &a, const ListSortEntry &b) {
        return a.key != b.key ? a.key < b.key : a.place < b.place;
    });
    // Links that already hold are not stored again: a list that kept most of its order leaves
    // most of its nodes' lines clean.
    LinkedListNode *previous = &list;
    for (uint32_t i = 0; i < count; i++)
    {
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
}

} // namespace ZAVI
