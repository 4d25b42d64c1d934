// zavi_metadata.h: the tags of a sound (titles, artists, stream titles of net radio, playlist
// entries): a list that belongs to the sound's codec. Codecs and net files add to it while they
// read, on whichever thread reads; the host polls it through Sound::getTag. The list has a lock
// of its own, so that a stream thread adding a title and a host reading one never meet halfway.
#ifndef ZAVI_METADATA_H
#define ZAVI_METADATA_H

#include "../foundation/zavi_list.h"
#include "../foundation/zavi_lock.h"
#include "../foundation/zavi_types.h"

namespace ZAVI
{
// One tag: its own copies of the name and the data. Texts are stored with their terminator
// (one zero byte for 8-bit texts, two for 16-bit ones), which the stored length counts.
struct MetadataNode
{
    LinkedListNode link;
    ZAVI_TAGTYPE tagType = ZAVI_TAGTYPE_UNKNOWN;
    ZAVI_TAGDATATYPE dataType = ZAVI_TAGDATATYPE_BINARY;
    char *name = nullptr;
    void *data = nullptr;
    uint32_t dataLength = 0;
    bool updated = false; // raised by every change, cleared when the host reads the tag
    bool unique = false;  // later values of the same name replace this one
    // Data that the host was handed and that a change replaced: kept until the next getTag.
    void *retiredData = nullptr;
};

class Metadata
{
public:
    Metadata() { mHead.initNode(); }
    ~Metadata();
    Metadata(const Metadata &) = delete;
    Metadata &operator=(const Metadata &) = delete;

    // Makes an empty list with its lock; ZAVI_ERR_OUT_OF_MEMORY when memory runs out.
    static ZAVI_RESULT create(Metadata **list);
    // Frees the list with every tag.
    static void release(Metadata *list);

    // Adds a tag. With unique, a tag of the same name and tag type gets the new value instead.
    // ZAVI_ERR_OUT_OF_MEMORY leaves the list as it was.
    ZAVI_RESULT add(ZAVI_TAGTYPE tagType, const char *name, const void *data, uint32_t dataLength,
                    ZAVI_TAGDATATYPE dataType, bool unique);
    // Moves every tag of source here; a unique one whose name is here already updates that tag.
    // source is left empty.
    ZAVI_RESULT merge(Metadata *source);
    // The number of tags and of those updated since the host last read them; either may be null.
    ZAVI_RESULT getNumTags(int32_t *count, int32_t *updatedCount);
    // A negative index: the first updated tag (of that name, when given). Otherwise the
    // index-th tag (of that name). Clears the tag's updated mark. ZAVI_ERR_TAG_NOT_FOUND when
    // nothing matches. The tag's pointers stay valid until the next getTag on this list.
    ZAVI_RESULT getTag(const char *name, int32_t index, ZAVI_TAG *tag);

private:
    // Replaces a node's data with a copy of data (terminated for its type); ZAVI_ERR_OUT_OF_MEMORY
    // leaves it as it was.
    ZAVI_RESULT setData(MetadataNode *node, const void *data, uint32_t dataLength);
    MetadataNode *find(const char *name, const ZAVI_TAGTYPE *tagType) const;
    void freeNode(MetadataNode *node);

    LinkedListNode mHead;
    CriticalSection mLock;
    MetadataNode *mHandedOut = nullptr; // the node of the last getTag
};

} // namespace ZAVI

#endif
