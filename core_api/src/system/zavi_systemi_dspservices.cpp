// The system's DSP services: the pooled mix buffers, fade points, codec pools, the units whose
// release waits for the next update, and the reverb instances.
#include "system/zavi_systemi.h"

namespace ZAVI
{
ZAVI_RESULT SystemI::allocateDSPBuffers()
{
    return mDSPBuffers.grow();
}

ZAVI_RESULT SystemI::releaseDSPBuffers()
{
    mDSPBuffers.release();
    return ZAVI_OK;
}

} // namespace ZAVI
