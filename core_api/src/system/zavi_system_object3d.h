// zavi_system_object3d.h: a system's dynamic 3D object handles. The list of the handles that
// object panners hold, which the output walks under Lock::Object3D, and the ring positions at
// which the mixer writes their metadata and the output reads it.
#ifndef ZAVI_SYSTEM_OBJECT3D_H
#define ZAVI_SYSTEM_OBJECT3D_H

#include "zavi.h"

#include "../foundation/zavi_array.h"
#include "zavi_object3d_ring.h"

namespace ZAVI
{
struct Object3DHandle;

class SystemObjects3D
{
public:
    // Under Lock::Object3D: a handle joins the end of the list, which grows by half (at least to
    // kMinHandleCapacity) when it is full; a failure leaves the list as it was.
    ZAVI_RESULT listObject3DHandle(Object3DHandle *handle);
    // Under Lock::Object3D: a listed handle leaves the list, and the last one takes its place.
    ZAVI_RESULT unlistObject3DHandle(Object3DHandle *handle);
    // The handle at the end of the list, null when there is none.
    Object3DHandle *lastObject3DHandle() const
    {
        return mObject3DHead.count() > 0 ? *mObject3DHead.at(mObject3DHead.count() - 1) : nullptr;
    }
    // Frees the emptied list's memory.
    ZAVI_RESULT freeObject3DList() { return mObject3DHead.reallocate(0); }

    DynamicArray<Object3DHandle *> mObject3DHead;
    Object3DRing mObject3DRing;

private:
    static constexpr int32_t kMinHandleCapacity = 8;
};

} // namespace ZAVI

#endif
