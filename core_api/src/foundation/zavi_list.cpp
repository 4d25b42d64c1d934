// zavi_list.cpp: sorting a list by its nodes' keys.
#include "zavi_list.h"

namespace ZAVI
{
namespace
{
// Merges two null-terminated chains sorted by key; on equal keys a's node comes first.
LinkedListNode *mergeSorted(LinkedListNode *a, LinkedListNode *b)
{
    LinkedListNode head;
    LinkedListNode *tail = &head;
    while (a && b)
    {
        LinkedListNode **smaller = (b->getKey() < a->getKey()) ? &b : &a;
        LinkedListNode *taken = *smaller;
        *smaller = taken->getNext();
        tail->setNext(taken);
        taken->setPrev(tail);
        tail = taken;
    }
    LinkedListNode *rest = a ? a : b;
    tail->setNext(rest);
    if (rest)
    {
        rest->setPrev(tail);
    }
    LinkedListNode *first = head.getNext();
    head.setNext(&head);
    head.setPrev(&head);
    return first;
}

// Top-down merge sort of a null-terminated chain.
LinkedListNode *sortChain(LinkedListNode *first)
{
    if (!first || !first->getNext())
    {
        return first;
    }
    LinkedListNode *slow = first;
    LinkedListNode *fast = first->getNext();
    while (fast && fast->getNext())
    {
        slow = slow->getNext();
        fast = fast->getNext()->getNext();
    }
    LinkedListNode *second = slow->getNext();
    slow->setNext(nullptr);
    return mergeSorted(sortChain(first), sortChain(second));
}
} // namespace

void sortListByKey(LinkedListNode &list)
{
    if (list.isEmpty() || list.getNext()->getNext() == &list)
    {
        return;
    }
    // Open the ring into a chain, sort it, and close it again around the head.
    list.getPrev()->setNext(nullptr);
    LinkedListNode *first = sortChain(list.getNext());
    LinkedListNode *last = first;
    while (last->getNext())
    {
        last = last->getNext();
    }
    list.setNext(first);
    first->setPrev(&list);
    list.setPrev(last);
    last->setNext(&list);
}

} // namespace ZAVI
