// zavi_system_returns.h: the IDs of a system's return units. The ID the next return is given, and
// the returns by ID, which the mixer keeps and a send looks its return up in.
#ifndef ZAVI_SYSTEM_RETURNS_H
#define ZAVI_SYSTEM_RETURNS_H

#include "zavi.h"

#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_map.h"

#include <cstdint>

namespace ZAVI
{
class DSPI;

class SystemReturns
{
public:
    // The map's buckets, made once at init.
    ZAVI_RESULT initReturnMap()
    {
        if (mReturnIDs.bucketCount() != 0)
        {
            assertFailed("mBuckets.count() == 0", __FILE__, __LINE__, "initReturnMap");
            return ZAVI_ERR_INTERNAL_ERROR;
        }
        ZAVI_CHECK(mReturnIDs.reserve(kReturnMapBuckets));
        return ZAVI_OK;
    }
    // Under the main lock, in which units are created: the next return's ID; after the last one
    // the IDs start again at 0.
    int32_t takeReturnID()
    {
        const int32_t id = mNextReturnID;
        mNextReturnID = id == kReturnIDLast ? 0 : id + 1;
        return id;
    }
    // Mixer side: a return joins the map under its ID or leaves it, and the return of an ID (null
    // when none has it).
    ZAVI_RESULT registerReturn(uint32_t id, DSPI *unit) { return mReturnIDs.insert(id, unit); }
    ZAVI_RESULT unregisterReturn(uint32_t id) { return mReturnIDs.remove(id); }
    DSPI *findReturn(uint32_t id) const
    {
        DSPI *const *found = mReturnIDs.find(id);
        return found ? *found : nullptr;
    }
    void clearReturns() { mReturnIDs.clear(); }

    HashMap<uint32_t, DSPI *> mReturnIDs;
    int32_t mNextReturnID = 0;

private:
    static constexpr int32_t kReturnMapBuckets = 64;
    static constexpr int32_t kReturnIDLast = 0x7fffffff;
};

} // namespace ZAVI

#endif
