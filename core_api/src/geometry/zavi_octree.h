// zavi_octree.h: the spatial index of occlusion. Space is quantised to 31-bit integer
// coordinates, and each cube of edge 2B splits across x, then y, then z at bit B, every split one
// binary node. Split nodes exist only where two items differ, and each item brings a spare node
// that it lends to the tree's pool, so the tree never allocates.
#ifndef ZAVI_OCTREE_H
#define ZAVI_OCTREE_H

#include "../foundation/zavi_types.h"

namespace ZAVI
{
// An axis-aligned box in the order min x, max x, min y, max y, min z, max z.
struct OctreeBox
{
    float v[6] = {};

    void join(const OctreeBox &other);
};

// One node: an item that its owner placed (embedded at the start of the owner's record) or a
// split node of the tree.
// What a walk reads of a node comes first, so that it mostly lies in one cache line.
struct OctreeNode
{
    OctreeBox box;              // an item's own box; a split node's union of everything below it
    uint32_t flags = 0;         // OctreeFlags
    uint32_t size = 0;          // an item's quantised size; a split node's split bit
    OctreeNode *next = nullptr; // the first item of the list attached here, the next in a list, or in the pool
    OctreeNode *high = nullptr; // split nodes: the side with the split bit set
    OctreeNode *low = nullptr;
    OctreeNode *back = nullptr; // parent in a tree position, predecessor in a list, none at the root
    uint32_t centre[3] = {};    // quantised
};

enum OctreeFlags : uint32_t
{
    kOctreeAxisMask = 0x3, // a split node's axis: 0 x, 1 y, 2 z
    kOctreeItem = 0x4,
    kOctreeInPool = 0x20,
    kOctreeInTree = 0x40,
    kOctreePoolNode = 0x400, // a spare node lent to the tree's supply
};

// Returns false to stop the walk.
typedef bool (*OctreeCallback)(OctreeNode *item, void *context);

class Octree
{
public:
    void init(float worldSize);
    // Existing nodes keep their coordinates: owners insert their items again.
    void setWorldSize(float worldSize);

    // Lends a spare node to the pool (once per node).
    void addPoolNode(OctreeNode *node);
    // Takes a lent node back before its owner frees it; its item must be out of the tree.
    void takePoolNode(OctreeNode *node);

    void insertItem(OctreeNode *item);
    // After the owner changed the item's box.
    void updateItem(OctreeNode *item);
    void removeItem(OctreeNode *item);
    // The root's box joined with the items attached to the root; zeros when empty.
    OctreeBox getBounds() const;
    // Walks the segment a to b; true when it ran to the end, false when a callback stopped it.
    bool traverse(OctreeCallback callback, void *context, const float a[3], const float b[3]) const;

    bool empty() const { return mRoot == nullptr; }

private:
    struct Quantised
    {
        uint32_t size;
        uint32_t centre[3];
    };
    Quantised quantise(const OctreeBox &box) const;
    void insertFrom(OctreeNode *item, OctreeNode *start);
    void attachToList(OctreeNode *owner, OctreeNode *item);
    void split(OctreeNode *node, OctreeNode *item, uint32_t bit, uint32_t axis);
    void replaceChild(OctreeNode *parent, OctreeNode *from, OctreeNode *to);
    void refreshFrom(OctreeNode *node);
    void reinsertList(OctreeNode *first, OctreeNode *start);
    OctreeNode *takeFromPool();
    void returnToPool(OctreeNode *node);
    bool walk(const OctreeNode *node, OctreeCallback callback, void *context, const float a[3], const float b[3]) const;

    OctreeNode *mRoot = nullptr;
    float mOrigin[3] = {};
    float mInverseWorldSize = 1.0f / 1000.0f;
    OctreeNode *mPool = nullptr;
};

} // namespace ZAVI

#endif
