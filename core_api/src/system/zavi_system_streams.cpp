// zavi_system_streams.cpp: the marks of a stream refill pass, which a voice's release waits on.
#include "zavi_system_streams.h"

#include "../foundation/zavi_os.h"

namespace ZAVI
{
namespace
{
thread_local bool tInStreamPass = false;
} // namespace

void SystemStreams::beginStreamPass()
{
    mStreamPasses.fetch_add(1);
    tInStreamPass = true;
}

void SystemStreams::endStreamPass()
{
    tInStreamPass = false;
    mStreamPasses.fetch_add(1);
}

void SystemStreams::awaitStreamPass() const
{
    const uint32_t seen = mStreamPasses.load();
    if ((seen & 1) == 0 || tInStreamPass)
    {
        return;
    }
    while (mStreamPasses.load() == seen)
    {
        ZAVI_OS_Time_Sleep(0);
    }
}

} // namespace ZAVI
