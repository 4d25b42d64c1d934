// zavi_octree.cpp: insertion, removal and segment walks of the quantised octree.
#include "zavi_octree.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace ZAVI
{
namespace
{
constexpr float kQuantum = 1073741824.0f; // 2^30: [-W, W] maps onto 0 .. 2^31

// The largest power of two not above v; 0 for 0.
uint32_t highBit(uint32_t v) { return v ? std::bit_floor(v) : 0; }

// Clears the bits below a power of two (none for 0).
uint32_t clearBelow(uint32_t v, uint32_t bit) { return bit ? v & ~(bit - 1) : v; }

// Truncates toward zero, saturating at the limits of a signed 32-bit integer.
int32_t saturate(float value)
{
    if (!(value == value))
    {
        return 0;
    }
    if (value >= 2147483647.0f)
    {
        return 2147483647;
    }
    if (value <= -2147483648.0f)
    {
        return -2147483647 - 1;
    }
    return int32_t(value);
}

bool isItem(const OctreeNode *node) { return (node->flags & kOctreeItem) != 0; }
uint32_t axisOf(const OctreeNode *node) { return node->flags & kOctreeAxisMask; }
} // namespace

void OctreeBox::join(const OctreeBox &other)
{
    for (int i = 0; i < 6; i += 2)
    {
        v[i] = std::min(v[i], other.v[i]);
        v[i + 1] = std::max(v[i + 1], other.v[i + 1]);
    }
}

void Octree::init(float worldSize)
{
    mRoot = nullptr;
    mPool = nullptr;
    mOrigin[0] = mOrigin[1] = mOrigin[2] = 0.0f;
    setWorldSize(worldSize);
}

void Octree::setWorldSize(float worldSize) { mInverseWorldSize = 1.0f / worldSize; }

Octree::Quantised Octree::quantise(const OctreeBox &box) const
{
    Quantised q;
    const float extent = std::max({box.v[1] - box.v[0], box.v[3] - box.v[2], box.v[5] - box.v[4]});
    q.size = highBit(uint32_t(saturate(extent * mInverseWorldSize * kQuantum)));
    for (int axis = 0; axis < 3; axis++)
    {
        const float middle = (box.v[axis * 2] + box.v[axis * 2 + 1]) * 0.5f;
        q.centre[axis] = uint32_t(saturate(((middle - mOrigin[axis]) * mInverseWorldSize + 1.0f) * kQuantum));
    }
    return q;
}

// ---- The pool ----

void Octree::addPoolNode(OctreeNode *node)
{
    if (node->flags & kOctreePoolNode)
    {
        return;
    }
    node->flags = kOctreePoolNode | kOctreeInPool;
    node->back = node->high = node->low = nullptr;
    node->next = mPool;
    mPool = node;
}

OctreeNode *Octree::takeFromPool()
{
    OctreeNode *node = mPool;
    if (node)
    {
        mPool = node->next;
        node->flags &= ~uint32_t(kOctreeInPool);
        node->next = nullptr;
    }
    return node;
}

void Octree::returnToPool(OctreeNode *node)
{
    node->flags = kOctreePoolNode | kOctreeInPool;
    node->back = node->high = node->low = nullptr;
    node->next = mPool;
    mPool = node;
}

void Octree::takePoolNode(OctreeNode *node)
{
    if (!(node->flags & kOctreePoolNode))
    {
        return;
    }
    if (node->flags & kOctreeInPool)
    {
        for (OctreeNode **link = &mPool; *link; link = &(*link)->next)
        {
            if (*link == node)
            {
                *link = node->next;
                break;
            }
        }
        node->flags = 0;
        node->next = nullptr;
        return;
    }
    // The node works as a split node: another spare node of the supply takes its place. The pool
    // holds one: the tree has fewer split nodes than items, and this node's item is out already.
    OctreeNode *stand = takeFromPool();
    if (!stand)
    {
        return;
    }
    *stand = *node;
    stand->flags |= kOctreePoolNode;
    replaceChild(node->back, node, stand);
    if (stand->next)
    {
        stand->next->back = stand;
    }
    stand->high->back = stand;
    stand->low->back = stand;
    *node = OctreeNode{};
}

// ---- Insertion ----

void Octree::insertItem(OctreeNode *item)
{
    if (item->flags & kOctreeInTree)
    {
        return;
    }
    const Quantised q = quantise(item->box);
    item->flags = (item->flags & kOctreePoolNode) | kOctreeItem | kOctreeInTree;
    item->size = q.size;
    std::copy(q.centre, q.centre + 3, item->centre);
    item->back = item->high = item->low = item->next = nullptr;
    insertFrom(item, mRoot);
}

void Octree::insertFrom(OctreeNode *item, OctreeNode *start)
{
    if (!mRoot)
    {
        mRoot = item;
        item->back = nullptr;
        return;
    }
    OctreeNode *node = start ? start : mRoot;
    for (;;)
    {
        uint32_t bit = 0;
        uint32_t axis = 0;
        for (uint32_t a = 0; a < 3; a++)
        {
            const uint32_t diff = item->centre[a] ^ node->centre[a];
            uint32_t d = 0;
            bool takes = false;
            if (isItem(node))
            {
                d = highBit(diff);
                takes = d > bit && d > item->size && d > node->size;
            }
            else
            {
                // A node splitting a later axis at bit S was split across the earlier axes at S
                // already, so a difference there at S lies outside it.
                const uint32_t s = node->size;
                d = highBit(clearBelow(diff, s));
                takes = d > bit && d > item->size && (d > s || (d == s && a < axisOf(node)));
            }
            if (takes)
            {
                bit = d;
                axis = a;
            }
        }
        if (bit > 0)
        {
            split(node, item, bit, axis);
            return;
        }
        if (item->size >= node->size || isItem(node))
        {
            OctreeNode *above = node->back;
            const bool takesPlace = isItem(node) && item->size < node->size;
            attachToList(node, item);
            refreshFrom(takesPlace ? above : node);
            return;
        }
        node = item->centre[axisOf(node)] >= node->centre[axisOf(node)] ? node->high : node->low;
    }
}

// The list stays in ascending size, a new item going before items of equal size. An item's list
// starts with the item itself, so a smaller newcomer takes its place in the tree.
void Octree::attachToList(OctreeNode *owner, OctreeNode *item)
{
    if (isItem(owner) && item->size < owner->size)
    {
        OctreeNode *parent = owner->back;
        replaceChild(parent, owner, item);
        item->back = parent;
        item->next = owner;
        owner->back = item;
        return;
    }
    OctreeNode *previous = owner;
    while (previous->next && previous->next->size < item->size)
    {
        previous = previous->next;
    }
    item->next = previous->next;
    item->back = previous;
    if (item->next)
    {
        item->next->back = item;
    }
    previous->next = item;
}

void Octree::replaceChild(OctreeNode *parent, OctreeNode *from, OctreeNode *to)
{
    if (!parent)
    {
        mRoot = to;
    }
    else if (parent->high == from)
    {
        parent->high = to;
    }
    else
    {
        parent->low = to;
    }
}

void Octree::split(OctreeNode *node, OctreeNode *item, uint32_t bit, uint32_t axis)
{
    OctreeNode *parent = node->back;
    OctreeNode *split = takeFromPool();
    if (!split)
    {
        // Never with every item's spare node lent; keep the item reachable all the same.
        attachToList(node, item);
        refreshFrom(node);
        return;
    }
    split->size = bit;
    split->flags = (split->flags & kOctreePoolNode) | axis;
    for (uint32_t a = 0; a < 3; a++)
    {
        split->centre[a] =
            a >= axis ? clearBelow(item->centre[a], bit) | bit : clearBelow(item->centre[a], bit / 2) | (bit / 2);
    }
    replaceChild(parent, node, split);
    split->back = parent;
    split->next = nullptr;
    const bool itemHigh = (item->centre[axis] & bit) != 0;
    split->high = itemHigh ? item : node;
    split->low = itemHigh ? node : item;
    item->back = split;
    node->back = split;
    OctreeNode *detached = node->next;
    if (detached)
    {
        node->next = nullptr;
        detached->back = nullptr;
    }
    refreshFrom(split);
    reinsertList(detached, parent);
}

void Octree::reinsertList(OctreeNode *first, OctreeNode *start)
{
    while (first)
    {
        OctreeNode *following = first->next;
        first->back = first->next = nullptr;
        first->high = first->low = nullptr;
        insertFrom(first, start);
        first = following;
    }
}

// Each split node on the way up becomes the union of its children, the lists behind item
// children and its own list; items are passed over.
void Octree::refreshFrom(OctreeNode *node)
{
    auto joinList = [](OctreeBox &box, const OctreeNode *first) {
        for (const OctreeNode *n = first; n; n = n->next)
        {
            box.join(n->box);
        }
    };
    for (; node; node = node->back)
    {
        if (isItem(node))
        {
            continue;
        }
        OctreeBox box = node->high->box;
        box.join(node->low->box);
        if (isItem(node->high))
        {
            joinList(box, node->high->next);
        }
        if (isItem(node->low))
        {
            joinList(box, node->low->next);
        }
        joinList(box, node->next);
        node->box = box;
    }
}

// ---- Removal and update ----

void Octree::removeItem(OctreeNode *item)
{
    if (!(item->flags & kOctreeInTree))
    {
        return;
    }
    OctreeNode *back = item->back;
    if (!back)
    {
        mRoot = item->next;
        if (mRoot)
        {
            mRoot->back = nullptr;
        }
    }
    else if (back->next == item)
    {
        back->next = item->next;
        if (item->next)
        {
            item->next->back = back;
        }
        refreshFrom(back);
    }
    else if (item->next)
    {
        OctreeNode *heir = item->next;
        replaceChild(back, item, heir);
        heir->back = back;
        refreshFrom(back);
    }
    else
    {
        // The parent split no longer separates anything: the sibling takes its place.
        OctreeNode *parent = back;
        OctreeNode *grand = parent->back;
        OctreeNode *sibling = parent->high == item ? parent->low : parent->high;
        replaceChild(grand, parent, sibling);
        sibling->back = grand;
        OctreeNode *detached = parent->next;
        if (detached)
        {
            detached->back = nullptr;
        }
        refreshFrom(grand);
        returnToPool(parent);
        reinsertList(detached, grand);
    }
    item->flags &= ~uint32_t(kOctreeItem | kOctreeInTree);
    item->back = item->high = item->low = item->next = nullptr;
}

void Octree::updateItem(OctreeNode *item)
{
    if (!(item->flags & kOctreeInTree))
    {
        insertItem(item);
        return;
    }
    const Quantised q = quantise(item->box);
    bool same = q.size == item->size;
    for (int a = 0; a < 3 && same; a++)
    {
        same = clearBelow(q.centre[a], item->size) == clearBelow(item->centre[a], item->size);
    }
    if (same)
    {
        refreshFrom(item);
        return;
    }
    removeItem(item);
    insertItem(item);
}

OctreeBox Octree::getBounds() const
{
    if (!mRoot)
    {
        return OctreeBox{};
    }
    OctreeBox box = mRoot->box;
    for (const OctreeNode *n = mRoot->next; n; n = n->next)
    {
        box.join(n->box);
    }
    return box;
}

// ---- Walks ----

bool Octree::traverse(OctreeCallback callback, void *context, const float a[3], const float b[3]) const
{
    return !mRoot || walk(mRoot, callback, context, a, b);
}

bool Octree::walk(const OctreeNode *node, OctreeCallback callback, void *context, const float from[3],
                  const float to[3]) const
{
    // Both children are read next whatever the clip finds: ask for them now, so that their
    // fetches overlap on a tree too large for the cache.
    if (!isItem(node))
    {
        prefetch(node->high);
        prefetch(node->low);
    }
    // Attached items may be larger than the node: they are handed on before its box is tested.
    for (OctreeNode *n = node->next; n; n = n->next)
    {
        if (!callback(n, context))
        {
            return false;
        }
    }
    float a[3] = {from[0], from[1], from[2]};
    float b[3] = {to[0], to[1], to[2]};
    for (int plane = 0; plane < 6; plane++)
    {
        const int axis = plane / 2;
        // Signed distances, positive inside the box.
        const float sign = (plane & 1) ? -1.0f : 1.0f;
        const float da = (a[axis] - node->box.v[plane]) * sign;
        const float db = (b[axis] - node->box.v[plane]) * sign;
        if (da < 0.0f && db < 0.0f)
        {
            return true;
        }
        if (da < 0.0f && db > 0.0f)
        {
            const float t = da / (da - db);
            for (int k = 0; k < 3; k++)
            {
                a[k] = a[k] + (b[k] - a[k]) * t;
            }
        }
        else if (da > 0.0f && db < 0.0f)
        {
            const float t = db / (db - da);
            for (int k = 0; k < 3; k++)
            {
                b[k] = b[k] + (a[k] - b[k]) * t;
            }
        }
    }
    if (isItem(node))
    {
        return callback(const_cast<OctreeNode *>(node), context);
    }
    return walk(node->high, callback, context, a, b) && walk(node->low, callback, context, a, b);
}

} // namespace ZAVI
