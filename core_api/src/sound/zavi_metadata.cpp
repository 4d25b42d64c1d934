// The tag list of a sound's codec.
#include "sound/zavi_metadata.h"

#include "zavi_memory.h"

#include <cstring>

namespace ZAVI
{
namespace
{
// Zero bytes that end a text of the data type; other types are stored as they come.
uint32_t terminatorBytes(ZAVI_TAGDATATYPE type)
{
    switch (type)
    {
    case ZAVI_TAGDATATYPE_STRING:
    case ZAVI_TAGDATATYPE_STRING_UTF8: return 1;
    case ZAVI_TAGDATATYPE_STRING_UTF16:
    case ZAVI_TAGDATATYPE_STRING_UTF16BE: return 2;
    default: return 0;
    }
}

// The stored length of data: texts get their terminator unless they already end in one, so
// that a value copied from another tag (which counts its terminator) is not terminated twice.
uint64_t storedLength(ZAVI_TAGDATATYPE type, const void *data, uint32_t length)
{
    // Zero means the type carries no terminator, so the length is stored as it came.
    const uint32_t zeros = terminatorBytes(type);
    if (zeros == 0)
    {
        return length;
    }
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    bool terminated = data && length >= zeros;
    // Counts back from the end. The four UTF-16 bytes 'a' 0 'b' 0 end in a zero, but the byte
    // before it is 'b', so the text is not terminated and 4 + 2 = 6 bytes are stored.
    for (uint32_t i = 0; terminated && i < zeros; i++)
    {
        terminated = bytes[length - 1 - i] == 0;
    }
    // Added in 64 bits, so that a length near 4 GB cannot wrap before copyData checks it.
    return terminated ? length : uint64_t(length) + zeros;
}

// A zero-filled copy of length bytes of data in a block of stored bytes.
void *copyData(const void *data, uint32_t length, uint64_t stored)
{
    // Keeps the cast to 32 bits below from cutting the size short, which would make a block
    // smaller than the copy.
    if (stored > 0xFFFFFFF0ull)
    {
        return nullptr;
    }
    // A block of at least one byte, so that an empty value still has an address.
    void *copy = ZAVI_Memory_Calloc(uint32_t(stored ? stored : 1));
    if (copy && data && length)
    {
        // Only the given bytes are copied; the zeros left behind them by the zero-filled block are
        // the terminator.
        std::memcpy(copy, data, length);
    }
    return copy;
}

char *copyName(const char *name)
{
    // A null name is copied as an empty text, so a null result means only that there was no copy
    // to be had.
    const size_t length = name ? std::strlen(name) : 0;
    if (length > 0xFFFF0000u)
    {
        return nullptr;
    }
    char *copy = static_cast<char *>(ZAVI_Memory_Calloc(uint32_t(length + 1)));
    if (copy && length)
    {
        std::memcpy(copy, name, length + 1);
    }
    return copy;
}

// The link carries a pointer back to its node, which add sets before it links the node into a
// list.
MetadataNode *nodeOf(LinkedListNode *link) { return link->getDataAs<MetadataNode>(); }
} // namespace

Metadata::~Metadata()
{
    // Takes no lock, so no other thread may still be using the list.
    while (!mHead.isEmpty())
    {
        MetadataNode *node = nodeOf(mHead.getNext());
        node->link.removeNode();
        freeNode(node);
    }
}

ZAVI_RESULT Metadata::create(Metadata **list)
{
    if (!list)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *list = nullptr;
    // Until release() hands it over, the pointer owns the new list and frees it on each early
    // return.
    PoolPtr<Metadata> made(ZAVI_NEW(Metadata));
    if (!made)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    if (made->mLock.create() != ZAVI_OK)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    *list = made.release();
    return ZAVI_OK;
}

void Metadata::release(Metadata *list) { ZAVI_DELETE(list); }

void Metadata::freeNode(MetadataNode *node)
{
    // Without this, the next getTag would reach into a freed node to drop its retired data.
    if (mHandedOut == node)
    {
        mHandedOut = nullptr;
    }
    ZAVI_Memory_Free(node->name);
    ZAVI_Memory_Free(node->data);
    ZAVI_Memory_Free(node->retiredData);
    ZAVI_DELETE(node);
}

MetadataNode *Metadata::find(const char *name, const ZAVI_TAGTYPE *tagType) const
{
    // The list is a ring around mHead, which holds no tag, so coming back to mHead ends the walk.
    // The caller holds mLock.
    for (LinkedListNode *link = mHead.getNext(); link != &mHead; link = link->getNext())
    {
        MetadataNode *node = nodeOf(link);
        // A null tagType matches a tag of whatever type, which is how merge looks for a name.
        if ((!tagType || node->tagType == *tagType) && node->name && name && std::strcmp(node->name, name) == 0)
        {
            return node;
        }
    }
    return nullptr;
}

ZAVI_RESULT Metadata::setData(MetadataNode *node, const void *data, uint32_t dataLength)
{
    const uint64_t stored = storedLength(node->dataType, data, dataLength);
    // An equal value keeps its block, so a pointer that the host holds stays good, but the tag
    // still counts as updated. Comparing dataLength bytes is enough: what the stored value has
    // beyond them is its terminator.
    if (stored == node->dataLength &&
        (stored == 0 || (node->data && data && std::memcmp(node->data, data, dataLength) == 0)))
    {
        node->updated = true;
        return ZAVI_OK;
    }
    // Copy first, so that running out of memory keeps the old value.
    void *copy = copyData(data, dataLength, stored);
    if (!copy)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    // The host was handed only the value that was current at the last getTag. That one is retired
    // on the first change; values that come and go after it were never handed out and are freed at
    // once.
    if (node == mHandedOut && !node->retiredData)
    {
        // The host may still read the old value: it goes with the next getTag.
        node->retiredData = node->data;
    }
    else
    {
        ZAVI_Memory_Free(node->data);
    }
    node->data = copy;
    node->dataLength = uint32_t(stored);
    node->updated = true;
    return ZAVI_OK;
}

ZAVI_RESULT Metadata::add(ZAVI_TAGTYPE tagType, const char *name, const void *data, uint32_t dataLength,
                          ZAVI_TAGDATATYPE dataType, bool unique)
{
    if (!name || (!data && dataLength))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // Held through the search and the insertion, so that two threads adding the same unique name
    // cannot both miss it and make two tags.
    LockScope lock(mLock.get());
    if (unique)
    {
        if (MetadataNode *node = find(name, &tagType))
        {
            ZAVI_CHECK(setData(node, data, dataLength));
            node->unique = true;
            return ZAVI_OK;
        }
    }
    PoolPtr<MetadataNode> node(ZAVI_NEW(MetadataNode));
    if (!node)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    const uint64_t stored = storedLength(dataType, data, dataLength);
    node->name = copyName(name);
    node->data = copyData(data, dataLength, stored);
    if (!node->name || !node->data)
    {
        // The node does not free its texts when it is deleted, so whichever copy succeeded is
        // freed here.
        ZAVI_Memory_Free(node->name);
        ZAVI_Memory_Free(node->data);
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    node->tagType = tagType;
    node->dataType = dataType;
    node->dataLength = uint32_t(stored);
    node->updated = true;
    node->unique = unique;
    node->link.setData(node.get());
    // Before the head of a ring is its tail, so tags keep the order they were added in, which
    // getTag's index counts.
    node.release()->link.addBefore(&mHead);
    return ZAVI_OK;
}

ZAVI_RESULT Metadata::merge(Metadata *source)
{
    // Merging a list into itself would move its tags from front to tail without ever emptying it.
    if (!source || source == this)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    LockScope lock(mLock.get());
    LockScope sourceLock(source->mLock.get());
    ZAVI_RESULT result = ZAVI_OK;
    while (!source->mHead.isEmpty())
    {
        MetadataNode *node = nodeOf(source->mHead.getNext());
        node->link.removeNode();
        // The node leaves source's care, so source must not touch it at its next getTag.
        if (source->mHandedOut == node)
        {
            source->mHandedOut = nullptr;
        }
        MetadataNode *existing = node->unique ? find(node->name, nullptr) : nullptr;
        if (!existing)
        {
            node->link.addBefore(&mHead);
            continue;
        }
        // A failed update does not stop the loop: the old value stays, the incoming node is freed,
        // source still ends up empty, and the last failure is returned.
        const ZAVI_RESULT updated = setData(existing, node->data, node->dataLength);
        if (updated != ZAVI_OK)
        {
            result = updated;
        }
        source->freeNode(node);
    }
    return result;
}

ZAVI_RESULT Metadata::getNumTags(int32_t *count, int32_t *updatedCount)
{
    LockScope lock(mLock.get());
    int32_t all = 0;
    int32_t updated = 0;
    for (LinkedListNode *link = mHead.getNext(); link != &mHead; link = link->getNext())
    {
        all++;
        updated += nodeOf(link)->updated ? 1 : 0;
    }
    if (count)
    {
        *count = all;
    }
    if (updatedCount)
    {
        *updatedCount = updated;
    }
    return ZAVI_OK;
}

ZAVI_RESULT Metadata::getTag(const char *name, int32_t index, ZAVI_TAG *tag)
{
    if (!tag)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    LockScope lock(mLock.get());
    // What the previous tag's reader was promised ends here.
    if (mHandedOut)
    {
        ZAVI_Memory_Free(mHandedOut->retiredData);
        mHandedOut->retiredData = nullptr;
        mHandedOut = nullptr;
    }
    MetadataNode *found = nullptr;
    int32_t seen = 0;
    for (LinkedListNode *link = mHead.getNext(); link != &mHead && !found; link = link->getNext())
    {
        MetadataNode *node = nodeOf(link);
        if (name && (!node->name || std::strcmp(node->name, name) != 0))
        {
            continue;
        }
        // seen moves on only for tags that passed the name test. For name "TITLE" and index 1 in
        // the list ARTIST, TITLE, TITLE, the first is skipped, the second compares 0 with 1, and
        // the third compares 1 with 1 and is taken.
        if (index < 0 ? node->updated : seen++ == index)
        {
            found = node;
        }
    }
    if (!found)
    {
        return ZAVI_ERR_TAG_NOT_FOUND;
    }
    tag->type = found->tagType;
    tag->datatype = found->dataType;
    tag->name = found->name;
    tag->data = found->data;
    tag->datalen = found->dataLength;
    // Copied before the mark is cleared, so the host can tell a new value from one it has already
    // read.
    tag->updated = found->updated;
    found->updated = false;
    // From here on setData retires this node's data instead of freeing it.
    mHandedOut = found;
    return ZAVI_OK;
}

} // namespace ZAVI
