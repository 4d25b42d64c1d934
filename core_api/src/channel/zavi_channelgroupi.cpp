// zavi_channelgroupi.cpp: the channel-group tree: hanging groups under each other, the values a
// group passes down (pause, combined volume and gain, occlusion factors), its fader, reverb
// sends, update-list membership and release.
#include "zavi_channelgroupi.h"

#include "../dsp/zavi_dsp_connectioni.h"
#include "../dsp/zavi_dsp_fader.h"
#include "../dsp/zavi_dsp_routing.h"
#include "../dsp/zavi_dspi.h"
#include "../dsp/zavi_pan.h"
#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_finite.h"
#include "../foundation/zavi_handle.h"
#include "../foundation/zavi_memory.h"
#include "../foundation/zavi_string.h"
#include "../system/zavi_systemi.h"

#include <algorithm>
#include <cmath>

namespace ZAVI
{
namespace
{
// Caps the length that getName hands to the copy, whatever size the caller claims: 1000 becomes
// 256, while 64 stays 64.
constexpr int kNameLimit = 256;
constexpr char kNoName[] = "(null)";
// The object panner's parameter that takes the volume of the group above it.
constexpr int kObjectPanParentVolume = 8;

// A group weights its 3D gains only while its 3D level is below 1; at 1 they stand as they are.
float weightedBelowFull(float level, float gain) { return level < 1.0f ? weighted(level, gain) : gain; }

ChannelControlI *memberOf(LinkedListNode *node) { return node->getDataAs<ChannelControlI>(); }
// The type asked for has to match what the constructor stored in mChildNode, a ChannelGroupI. A
// node from the member list goes through memberOf instead, since its members are known only as
// ChannelControlI.
ChannelGroupI *childOf(LinkedListNode *node) { return node->getDataAs<ChannelGroupI>(); }
} // namespace

// Both nodes carry the group itself, so a walk over a child list or the update list gets from a
// node back to its group. A wet level of zero means no send: updateReverbConnection makes a
// connection only for a nonzero one.
ChannelGroupI::ChannelGroupI()
{
    mChildNode.setData(this);
    mUpdateNode.setData(this);
    mReverbWet[0] = mReverbWet[1] = mReverbWet[2] = mReverbWet[3] = 0.0f;
}

bool ChannelGroupI::isMaster() const { return mSystem && mSystem->mMasterChannelGroup == this; }

// Climbs the parent links, starting with the group itself, so a group counts as below itself. The
// loop ends before it would compare a null link, so a null argument gives false.
bool ChannelGroupI::isOrIsBelow(const ChannelGroupI *group) const
{
    for (const ChannelGroupI *walk = this; walk; walk = walk->mChannelGroupParent)
    {
        if (walk == group)
        {
            return true;
        }
    }
    return false;
}

ZAVI_RESULT ChannelGroupI::validate(ZAVI_CHANNELGROUP *handle, ChannelGroupI **out, SystemLockScope *scope)
{
    return validateHandle(handle, HandleKind::ChannelGroup, out, scope);
}

// ---- The tree ----

ZAVI_RESULT ChannelGroupI::addGroup(ChannelGroupI *child, bool propagateClock, DSPConnectionI **connection)
{
    // Cleared before any check, so a failed call leaves the caller with null and not with an old
    // pointer.
    if (connection)
    {
        *connection = nullptr;
    }
    // The recursive updates follow the tree: an ancestor below its descendant would never end.
    if (!child || child->isMaster() || isOrIsBelow(child))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // A child already in place is not relinked, so its position, its connection and its clock stay
    // as they are. The caller gets success with a null connection here.
    if (child->mChannelGroupParent == this)
    {
        return ZAVI_OK;
    }
    {
        // The mixer's preparation of the job list never sees a half-moved group. The pause, gain
        // and pitch that follow are left outside: a stream member takes its voice lock for them,
        // which a stopping stream holds while it edits the graph under this one.
        SystemCritScope prepare(mSystem, Lock::Prepare);
        // The child's output is cut from the old parent's tail before the new input is made, so
        // that it isn't heard through both. A tail that is already waiting for its release is left
        // alone.
        ChannelGroupI *oldParent = child->mChannelGroupParent;
        if (oldParent && oldParent->mDSPTail && !oldParent->mDSPTail->hasFlag(DSPI_FLAG_RELEASE_PENDING))
        {
            ZAVI_CHECK(oldParent->mDSPTail->disconnectFrom(child->mDSPHead, nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD));
        }
        child->mChildNode.removeNode();
        // The list is a ring with mChildren as its head, so adding before the head appends.
        // Indexes in getGroup therefore follow the order in which the children were added.
        child->mChildNode.addBefore(&mChildren);
        child->setParentGroup(this);
        DSPConnectionI *made = nullptr;
        ZAVI_CHECK(mDSPTail->addInput(child->mDSPHead, &made, ZAVI_DSPCONNECTION_TYPE_STANDARD, nullptr));
        if (connection)
        {
            *connection = made;
        }
        // The clock is copied from this group's tail, the unit that the child now feeds, and
        // reaches the child's whole subtree.
        if (propagateClock)
        {
            ZAVI_CHECK(child->propagateDSPClock(mDSPTail));
        }
    }
    // The pause has to come first: updateCombinedGain reads the effective pause that this call
    // sets, and gives zero volume and gain for a paused group. In the other order a child moved
    // under a paused parent would get the gains of a running one.
    ZAVI_CHECK(child->updatePausedState((mFlags & kControlEffectivelyPaused) != 0));
    ZAVI_CHECK(child->updateCombinedGain());
    return ZAVI_OK;
}

// Units that join a running graph start on the clock of the place they join.
ZAVI_RESULT ChannelGroupI::propagateDSPClock(const DSPI *source)
{
    auto copy = [source](DSPI *unit) { unit->mJob.copyClockWindow(source->mJob); };
    // With an empty unit list there is nothing for the loop below to visit, so the head gets the
    // clock by itself.
    if (mDSPList.size() == 0)
    {
        copy(mDSPHead);
    }
    for (DSPI *unit : mDSPList)
    {
        copy(unit);
    }
    // The children get the same source as this group, not one of its units, so the whole subtree
    // ends on one clock window.
    for (LinkedListNode *node = mChildren.getNext(); node != &mChildren; node = node->getNext())
    {
        ZAVI_CHECK(childOf(node)->propagateDSPClock(source));
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelGroupI::getChannel(int index, ZAVI_CHANNEL **channel)
{
    if (!channel)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *channel = nullptr;
    // An index outside the list gives no node and is reported as a bad parameter. What the caller
    // receives on success is the member's handle in the form of a pointer, not the address of an
    // object; getGroup, in contrast, gives the object itself.
    LinkedListNode *node = mMembers.at(index);
    if (!node)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *channel = reinterpret_cast<ZAVI_CHANNEL *>(uintptr_t(memberOf(node)->mHandle));
    return ZAVI_OK;
}

ZAVI_RESULT ChannelGroupI::getGroup(int index, ChannelGroupI **group)
{
    if (!group)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *group = nullptr;
    LinkedListNode *node = mChildren.at(index);
    if (!node)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *group = childOf(node);
    return ZAVI_OK;
}

ZAVI_RESULT ChannelGroupI::getName(char *name, int length)
{
    if (!name)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // Without room for a single character nothing is written, and the call still succeeds.
    if (length < 1)
    {
        return ZAVI_OK;
    }
    // A group without a name reports the text of kNoName, so the caller gets a readable string in
    // either case.
    ZAVI_strcpy_safe(name, mName ? mName : kNoName, std::min(length, kNameLimit));
    return ZAVI_OK;
}

ZAVI_RESULT ChannelGroupI::getNumChannels(int *count)
{
    if (!count)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *count = mNumMembers;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelGroupI::getNumGroups(int *count)
{
    if (!count)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *count = mChildren.count();
    return ZAVI_OK;
}

ZAVI_RESULT ChannelGroupI::getParentGroup(ChannelGroupI **group)
{
    if (!group)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *group = mChannelGroupParent;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelGroupI::getSystemObject(SystemI **system)
{
    if (!system)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *system = mSystem;
    return ZAVI_OK;
}

// ---- Playing, stopping, pausing ----

ZAVI_RESULT ChannelGroupI::isPlaying(bool *playing)
{
    if (!playing)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *playing = false;
    // The group's own members are asked first, then the child groups recursively, and the first
    // one found playing ends the search. A member whose query fails counts as not playing, while
    // an error from a child group ends the call.
    for (LinkedListNode *node = mMembers.getNext(); node != &mMembers; node = node->getNext())
    {
        bool member = false;
        if (memberOf(node)->isPlaying(&member) == ZAVI_OK && member)
        {
            *playing = true;
            return ZAVI_OK;
        }
    }
    for (LinkedListNode *node = mChildren.getNext(); node != &mChildren; node = node->getNext())
    {
        ZAVI_CHECK(childOf(node)->isPlaying(playing));
        if (*playing)
        {
            return ZAVI_OK;
        }
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelGroupI::stop()
{
    // Children first, each by a handle taken before: a stop may release or move groups.
    PoolArray<uint64_t> children;
    // Only handles are kept, not nodes or pointers, because the list may change under the loop
    // that does the stopping.
    ZAVI_CHECK(children.allocate(uint32_t(mChildren.count())));
    uint32_t n = 0;
    for (LinkedListNode *node = mChildren.getNext(); node != &mChildren; node = node->getNext())
    {
        children[n++] = childOf(node)->mHandle;
    }
    for (uint64_t handle : children)
    {
        // A child released meanwhile is no longer found by its handle, and one that moved has
        // another parent. Both are skipped, so a stop doesn't follow a group to its new place.
        ChannelGroupI *child =
            static_cast<ChannelGroupI *>(handles().find(uintptr_t(handle), HandleKind::ChannelGroup));
        if (child && child->mChannelGroupParent == this)
        {
            ZAVI_CHECK(child->stop());
        }
    }
    // End callbacks may stop, move or replay any member: walk a snapshot of the members'
    // handles and stop only those still here under the handle they had.
    PoolArray<uint64_t> members;
    ZAVI_CHECK(members.allocate(uint32_t(mMembers.count())));
    n = 0;
    for (LinkedListNode *node = mMembers.getNext(); node != &mMembers; node = node->getNext())
    {
        members[n++] = memberOf(node)->mHandle;
    }
    for (uint64_t handle : members)
    {
        // The list is searched from its head again for each handle, so no node is held across a
        // stop that may unlink it. For the same reason the loop breaks right after the stop,
        // without reading the next node. A member that got a new handle in the meantime no longer
        // matches and keeps playing.
        for (LinkedListNode *node = mMembers.getNext(); node != &mMembers; node = node->getNext())
        {
            ChannelControlI *member = memberOf(node);
            if (member->mHandle == handle)
            {
                ZAVI_CHECK(member->stop());
                break;
            }
        }
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelGroupI::setPaused(bool paused)
{
    // Compares the group's own pause only. A group that is silent just because of a paused parent
    // still takes setPaused(true), and then stays paused when the parent resumes.
    if (bool(mFlags & kControlPaused) == paused)
    {
        return ZAVI_OK;
    }
    if (paused)
    {
        mFlags |= kControlPaused;
    }
    else
    {
        mFlags &= ~kControlPaused;
    }
    // The parent's effective pause already includes everything above it, so one level is enough.
    // Unpausing a group under a paused parent clears kControlPaused but leaves
    // kControlEffectivelyPaused set.
    const bool parentPaused = mChannelGroupParent && (mChannelGroupParent->mFlags & kControlEffectivelyPaused);
    ZAVI_CHECK(updatePausedState(parentPaused));
    if (!paused && (mMode & ZAVI_3D))
    {
        // The first pass after unpausing lands at once, without ramps. Its rolloff callback may
        // release the group.
        const uint64_t handle = mHandle;
        // applyFaderVolume reads this flag and uses a ramp of zero samples while it is set. It is
        // cleared before the result is looked at, so that a failed pass doesn't leave later volume
        // changes without ramps.
        mFlags |= kControlFirst3DPass;
        const ZAVI_RESULT result = update(0, true);
        mFlags &= ~kControlFirst3DPass;
        // If the group ended during the pass, the error of that pass no longer matters: the call
        // reports success and leaves the head alone.
        if (endedSince(handle))
        {
            return ZAVI_OK;
        }
        ZAVI_CHECK(result);
    }
    // The head follows the group's own pause, not the inherited one. updatePausedState changes
    // flags in the groups below but doesn't switch their heads.
    ZAVI_CHECK(mDSPHead->setActive(!paused, true));
    return ZAVI_OK;
}

ZAVI_RESULT ChannelGroupI::updatePausedState(bool parentPaused)
{
    // The effective pause is the group's own or the parent's. With the parent paused and this
    // group not, it is set here, and the children then receive true in turn.
    if ((mFlags & kControlPaused) || parentPaused)
    {
        mFlags |= kControlEffectivelyPaused;
    }
    else
    {
        mFlags &= ~kControlEffectivelyPaused;
    }
    // The combined volume and gain are not computed here. This flag makes the next update do it,
    // and joining the update list makes sure that the group is visited.
    mFlags |= kControlResort;
    ZAVI_CHECK(addToUpdateList());
    const bool effective = (mFlags & kControlEffectivelyPaused) != 0;
    for (LinkedListNode *node = mChildren.getNext(); node != &mChildren; node = node->getNext())
    {
        ZAVI_CHECK(childOf(node)->updatePausedState(effective));
    }
    // Each member applies its own pause again, which reads this group's effective pause.
    for (LinkedListNode *node = mMembers.getNext(); node != &mMembers; node = node->getNext())
    {
        ChannelControlI *member = memberOf(node);
        bool own = false;
        ZAVI_CHECK(member->getPaused(&own));
        ZAVI_CHECK(member->setPaused(own));
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelGroupI::getPaused(bool *paused)
{
    if (!paused)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *paused = (mFlags & kControlPaused) != 0;
    return ZAVI_OK;
}

// ---- Volume, gain, pitch ----

ZAVI_RESULT ChannelGroupI::applyFaderVolume()
{
    // The fader carries this group's own factors only; those of the groups above are applied by
    // their own faders. For example, with volume 0.8, 3D level 1, distance gain 0.5, cone gain 1
    // and a user occlusion of 0.25, the gain is 0.8 * 0.5 * 0.75 = 0.3.
    const float level = m3DLevel;
    float gain = (mFlags & kControlMuted) ? 0.0f : mVolume;
    gain *= weightedBelowFull(level, m3DDistanceGain) * weightedBelowFull(level, m3DConeGain);
    gain *= (1.0f - mUserOcclusionDirect) * (1.0f - mOcclusionDirect);
    // The gain is set at once if ramps are off, if the group is effectively paused, or during the
    // first 3D pass after unpausing. Otherwise it glides over kFadeRampSamples.
    const bool jump = mFlags & (kControlRampOff | kControlEffectivelyPaused | kControlFirst3DPass);
    return mDSPFader->setMix(jump ? 0 : kFadeRampSamples, true, false, gain);
}

ZAVI_RESULT ChannelGroupI::setVolume(bool force, float volume)
{
    // Checked before anything is stored: updateCombinedGain multiplies the volume down the tree,
    // so one NaN would spread to every group and member below.
    if (!isFinite(volume))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
    }
    const bool changed = volume != mVolume;
    mVolume = volume;
    // The fader is set even for an unchanged volume, as its gain also depends on mute, 3D gains
    // and occlusion. The chain gain is worked out again only for a new volume or when forced.
    ZAVI_CHECK(applyFaderVolume());
    if (changed || force)
    {
        ZAVI_CHECK(updateDSPChainGain(force));
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelGroupI::getVolume(float *volume)
{
    if (!volume)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *volume = mVolume;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelGroupI::updateCombinedGain()
{
    float volume = 0.0f;
    float gain = 0.0f;
    // A muted or paused group keeps both values at zero, and its zero volume carries down through
    // the products of its children.
    if (!(mFlags & (kControlMuted | kControlEffectivelyPaused)))
    {
        const ChannelGroupI *parent = mChannelGroupParent;
        volume = mVolume * (parent ? parent->mCombinedVolume : 1.0f);
        // The chain turns the parent's gain into this group's by a factor and an offset. With a
        // parent gain of 0.5, a chain factor of 0.8 and an offset of 0.1, the result is 0.1 + 0.8
        // * 0.5 = 0.5. A group without a parent starts from 1.
        gain = mChainGainAdd + mChainGain * (parent ? parent->mCombinedGain : 1.0f);
        if (mMode & ZAVI_3D)
        {
            const float level = m3DLevel;
            gain *= weightedBelowFull(level, 1.0f - mUserOcclusionDirect) *
                    weightedBelowFull(level, 1.0f - mOcclusionDirect) * weightedBelowFull(level, m3DDistanceGain) *
                    weightedBelowFull(level, m3DConeGain);
        }
    }
    // Unchanged values end the walk here, so a subtree is visited only as far as something really
    // changed. Code that needs the members told regardless can't rely on this call.
    if (volume == mCombinedVolume && gain == mCombinedGain)
    {
        return ZAVI_OK;
    }
    // Stored before the loops below, because the children read these two fields through their
    // parent pointer.
    mCombinedVolume = volume;
    mCombinedGain = gain;
    for (int i = 0; i < kReverbSends; i++)
    {
        if (mReverbConnection[i])
        {
            ZAVI_CHECK(updateReverbLevel(i));
        }
    }
    for (LinkedListNode *node = mChildren.getNext(); node != &mChildren; node = node->getNext())
    {
        ZAVI_CHECK(childOf(node)->updateCombinedGain());
    }
    for (LinkedListNode *node = mMembers.getNext(); node != &mMembers; node = node->getNext())
    {
        ZAVI_CHECK(memberOf(node)->notifyGainChanged());
    }
    if (mReturnUnit)
    {
        // The return unit, if the chain has one, takes the same gain as the group. addDSP sets it
        // for a new unit, and this keeps it current afterwards.
        storeRelaxed(mReturnUnit->mGainFactor, mCombinedGain);
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelGroupI::getAudibility(float *audibility)
{
    if (!ZAVI_ASSERT(audibility))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *audibility = mCombinedGain;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelGroupI::setPitch(float pitch)
{
    ZAVI_CHECK(setPitchInternal(pitch));
    // The pitch acts on the group's head alone: the clock of everything below follows it.
    ZAVI_CHECK(mDSPHead->setPitch(true, mPitch));
    return ZAVI_OK;
}

ZAVI_RESULT ChannelGroupI::setLowPassGain(float gain)
{
    return isFinite(gain) ? ZAVI_OK : ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
}

ZAVI_RESULT ChannelGroupI::getLowPassGain(float *gain)
{
    (void)gain;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelGroupI::setCallback(ZAVI_CHANNELCONTROL_CALLBACK callback)
{
    mCallback = callback;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelGroupI::isVirtual(bool *isVirtual)
{
    if (!isVirtual)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *isVirtual = false;
    return ZAVI_OK;
}

// ---- Mode ----

ZAVI_RESULT ChannelGroupI::setMode(ZAVI_MODE mode)
{
    const uint32_t previous = mMode;
    uint32_t merged = mergeMode(mMode, mode);
    // 2D and 3D exclude each other, and 2D wins if the caller passes both. A mode with neither bit
    // leaves the choice to what mergeMode returned.
    if (mode & ZAVI_2D)
    {
        merged = (merged & ~ZAVI_3D) | ZAVI_2D;
    }
    else if (mode & ZAVI_3D)
    {
        merged = (merged & ~ZAVI_2D) | ZAVI_3D;
    }
    // This bit is taken from each call as given: a mode that leaves it out clears it. getMode
    // hides it from the caller, so passing back what getMode returned clears it too.
    merged = (merged & ~kGroupModeNoSelfUpdate) | (mode & kGroupModeNoSelfUpdate);
    mMode = merged;

    if (mode & ZAVI_2D)
    {
        // Back to 2D: nothing of the 3D pass stays applied, and the host's matrix returns.
        mOcclusionDirect = 0.0f;
        m3DDistanceGain = 1.0f;
        m3DDopplerPitch = 1.0f;
        m3DConeGain = 1.0f;
        if (mMixMatrix.hasStorage())
        {
            // The matrix comes from the group's own storage, so it is applied without being stored
            // again.
            ZAVI_CHECK(setMixMatrix(mMixMatrix.data(), mMixMatrix.numout(), mMixMatrix.numin(), 0, false));
        }
        ZAVI_CHECK(mDSPFader->setChannelFormat(0, 0, ZAVI_SPEAKERMODE_DEFAULT));
    }
    else if (mode & ZAVI_3D)
    {
        // A 3D group pans one point source.
        ZAVI_CHECK(mDSPFader->setChannelFormat(0, 1, ZAVI_SPEAKERMODE_MONO));
    }
    // Turning 3D on or changing the rolloff bits makes the next update refresh the combined gain
    // even if no listener has moved. Setting 3D again with the same rolloff raises no flag.
    if (((mode & ZAVI_3D) && !(previous & ZAVI_3D)) || (mode & kModeRolloffBits) != (previous & kModeRolloffBits))
    {
        mFlags |= kControl3DChanged;
    }
    ZAVI_CHECK(addToUpdateList());
    return ZAVI_OK;
}

ZAVI_RESULT ChannelGroupI::getMode(ZAVI_MODE *mode)
{
    if (!mode)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *mode = mMode & ~kGroupModeNoSelfUpdate;
    return ZAVI_OK;
}

// ---- Update list ----

ZAVI_RESULT ChannelGroupI::addToUpdateList()
{
    // An empty node is one that is in no list, so a group is never linked twice.
    if (mUpdateNode.isEmpty())
    {
        mSystem->listForUpdate(mUpdateNode);
    }
    // Set even if the group is already listed: this starts the two checks that checkUpdateList
    // needs for a removal over again.
    mFlags |= kControlInUpdateList;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelGroupI::checkUpdateList()
{
    bool fading = false;
    if (mDSPFader)
    {
        // The fade points are read under their own lock, which is given up at the end of this
        // block, before the update list is touched.
        SystemCritScope points(mSystem, Lock::FadePoints);
        fading = !mDSPFader->mPoints.isEmpty();
    }
    const bool needed = (mFlags & kControlAlwaysUpdated) || (mMode & ZAVI_3D) || !mGainModifierHead.isEmpty() || fading;
    if (needed)
    {
        // A group with kGroupModeNoSelfUpdate doesn't join by itself even when there is need, and
        // it isn't taken out either, since the steps below are skipped.
        return (mMode & kGroupModeNoSelfUpdate) ? ZAVI_OK : addToUpdateList();
    }
    // A group leaves at the second check in a row that finds no need.
    if (mFlags & kControlInUpdateList)
    {
        mFlags &= ~kControlInUpdateList;
    }
    else if (!mUpdateNode.isEmpty())
    {
        mSystem->unlinkWalked(mUpdateNode);
    }
    return ZAVI_OK;
}

// Tells whether the group was released, or its object given another handle, since the caller saved
// this one. Meant for use after calls that can run host callbacks: if it returns true, the caller
// has to leave without touching the group further.
bool ChannelGroupI::endedSince(uint64_t handle) const
{
    return handle != mHandle || handles().find(uintptr_t(handle), HandleKind::ChannelGroup) != this;
}

ZAVI_RESULT ChannelGroupI::update(uint32_t elapsedMs, bool force)
{
    ZAVI_CHECK(updateDSPChainGain(force));
    if (mMode & ZAVI_3D)
    {
        // The rolloff callback may release this group.
        const uint64_t handle = mHandle;
        // The result is kept and checked only after the group is known to be still there. A
        // release from the callback ends the update with success.
        const ZAVI_RESULT panned = update3D(int(elapsedMs), force);
        if (endedSince(handle))
        {
            return ZAVI_OK;
        }
        ZAVI_CHECK(panned);
    }
    // The object panner gets the volume of the groups above, without this group's own. A group
    // without a parent passes 1.
    const float parentVolume = mChannelGroupParent ? mChannelGroupParent->mCombinedVolume : 1.0f;
    for (int32_t i = 0; i < mNumDSPs; i++)
    {
        DSPI *unit = nullptr;
        ZAVI_CHECK(getDSP(i, &unit));
        ZAVI_DSP_TYPE type = ZAVI_DSP_TYPE_UNKNOWN;
        if (unit->getType(&type) == ZAVI_OK && type == ZAVI_DSP_TYPE_OBJECTPAN)
        {
            ZAVI_CHECK(unit->setParameterFloat(kObjectPanParentVolume, parentVolume));
        }
    }
    // The combined gain is refreshed only for a reason: a change of pause, occlusion or 3D mode
    // noted in the flags, or a listener that changed. The flags are cleared first, so one change
    // causes one refresh.
    if ((mFlags & (kControl3DChanged | kControlResort)) || anyListenerChanged(mSystem))
    {
        mFlags &= ~(kControl3DChanged | kControlResort);
        ZAVI_CHECK(updateCombinedGain());
    }
    return ZAVI_OK;
}

// ---- Occlusion ----

ZAVI_RESULT ChannelGroupI::set3DOcclusion(float direct, float reverb)
{
    if (!allFinite(direct, reverb))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
    }
    // Finite values outside the range are not refused but clamped: 1.5 is stored as 1, which
    // blocks the path fully.
    mUserOcclusionDirect = std::clamp(direct, 0.0f, 1.0f);
    mUserOcclusionReverb = std::clamp(reverb, 0.0f, 1.0f);
    // The group's other pair of occlusion values is passed back unchanged, so this call only works
    // out the factors again, here and in the groups below.
    ZAVI_CHECK(set3DOcclusionInternal(false, mOcclusionDirect, mOcclusionReverb));
    return ZAVI_OK;
}

ZAVI_RESULT ChannelGroupI::set3DOcclusionInternal(bool alsoTarget, float direct, float reverb)
{
    mOcclusionDirect = std::clamp(direct, 0.0f, 1.0f);
    mOcclusionReverb = std::clamp(reverb, 0.0f, 1.0f);
    // The targets follow only on request. Calls that just refresh the factors, such as the
    // recursion below, leave a target that differs from the current value in place.
    if (alsoTarget)
    {
        mOcclusionDirectTarget = mOcclusionDirect;
        mOcclusionReverbTarget = mOcclusionReverb;
    }
    const ChannelGroupI *parent = mChannelGroupParent;
    // Occlusion 0 lets everything through and 1 nothing, so the open parts multiply down the tree.
    // With an occlusion of 0.5, a user occlusion of 0.2 and a parent factor of 0.5, the factor is
    // 0.5 * 0.8 * 0.5 = 0.2.
    mDirectOcclusionFactor =
        (1.0f - mOcclusionDirect) * (1.0f - mUserOcclusionDirect) * (parent ? parent->mDirectOcclusionFactor : 1.0f);
    mReverbOcclusionFactor =
        (1.0f - mOcclusionReverb) * (1.0f - mUserOcclusionReverb) * (parent ? parent->mReverbOcclusionFactor : 1.0f);
    mFlags |= kControlResort;
    // The children keep their own values and only take up the new parent factors, which is why
    // those are stored before this loop. Unlike updateCombinedGain, this walk covers the whole
    // subtree even if nothing changed.
    for (LinkedListNode *node = mChildren.getNext(); node != &mChildren; node = node->getNext())
    {
        ChannelGroupI *child = childOf(node);
        ZAVI_CHECK(child->set3DOcclusionInternal(false, child->mOcclusionDirect, child->mOcclusionReverb));
    }
    return ZAVI_OK;
}

// The host's own values, as a channel's get3DOcclusion gives them.
ZAVI_RESULT ChannelGroupI::get3DOcclusion(float *direct, float *reverb)
{
    if (direct)
    {
        *direct = mUserOcclusionDirect;
    }
    if (reverb)
    {
        *reverb = mUserOcclusionReverb;
    }
    return ZAVI_OK;
}

// ---- Reverb sends ----

ZAVI_RESULT ChannelGroupI::setReverbProperties(int instance, float wet)
{
    if (isMaster())
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "ChannelGroupI", "setReverbProperties",
                 "Cannot set reverb properties on the master channel group, it would cause a circular dependency as "
                 "global reverb feeds into it.\n");
        return ZAVI_ERR_DSP_CONNECTION;
    }
    // The wet level has to be stored first, because updateReverbConnection decides from mReverbWet
    // whether the send is made, kept or cut.
    ZAVI_CHECK(setReverbWetInternal(instance, wet));
    ZAVI_CHECK(updateReverbConnection(instance));
    return ZAVI_OK;
}

ZAVI_RESULT ChannelGroupI::updateReverbConnection(int instance)
{
    if (instance < 0 || instance >= kReverbSends)
    {
        return ZAVI_ERR_REVERB_BAD_INSTANCE;
    }
    DSPI *reverb = mSystem->reverbUnit(instance);
    if (!reverb)
    {
        // The unit went with its connections.
        mReverbConnection[instance] = nullptr;
        return ZAVI_OK;
    }
    // A connection exists only for a nonzero wet level. It is made once and later calls just
    // change its level; setting the level to zero removes it, so an unused send costs the mixer
    // nothing.
    if (mReverbWet[instance] != 0.0f)
    {
        if (!mReverbConnection[instance])
        {
            ZAVI_CHECK(
                reverb->addInput(mDSPFader, &mReverbConnection[instance], ZAVI_DSPCONNECTION_TYPE_SEND, nullptr));
        }
        return updateReverbLevel(instance);
    }
    if (mReverbConnection[instance])
    {
        // The field is cleared before the cut, so it never names a connection that is gone; the
        // local copy tells disconnectFrom which one to remove.
        DSPConnectionI *connection = mReverbConnection[instance];
        mReverbConnection[instance] = nullptr;
        ZAVI_CHECK(reverb->disconnectFrom(mDSPFader, connection, ZAVI_DSPCONNECTION_TYPE_SEND));
    }
    return ZAVI_OK;
}

// The caller has to make sure that the connection exists. The level is the wet level times the
// parent's combined gain: 0.5 under a parent at 0.8 sends at 0.4. Without a parent there is
// nothing to scale by, and the level stays as it was.
ZAVI_RESULT ChannelGroupI::updateReverbLevel(int instance)
{
    if (!ZAVI_ASSERT(mChannelGroupParent))
    {
        return ZAVI_OK;
    }
    return mReverbConnection[instance]->setMix(kFadeRampSamples, true, false,
                                               mReverbWet[instance] * mChannelGroupParent->mCombinedGain);
}

ZAVI_RESULT ChannelGroupI::updateReverbConnectionRecursive(int instance)
{
    // The master group has no sends of its own and is skipped, but its children are still visited.
    // If the reverb unit is gone, the walk clears the stale connection pointers of the groups it
    // reaches.
    if (!isMaster())
    {
        ZAVI_CHECK(updateReverbConnection(instance));
    }
    for (LinkedListNode *node = mChildren.getNext(); node != &mChildren; node = node->getNext())
    {
        ZAVI_CHECK(childOf(node)->updateReverbConnectionRecursive(instance));
    }
    return ZAVI_OK;
}

// ---- Mix ----

ZAVI_RESULT ChannelGroupI::setMixLevelsOutput(float frontLeft, float frontRight, float center, float lfe,
                                              float surroundLeft, float surroundRight, float backLeft, float backRight)
{
    const SpeakerLevels levels = {frontLeft, frontRight, center, lfe, surroundLeft, surroundRight, backLeft, backRight};
    // All eight levels are checked before anything changes, so one bad value leaves the old mix in
    // force.
    for (float level : {frontLeft, frontRight, center, lfe, surroundLeft, surroundRight, backLeft, backRight})
    {
        if (!isFinite(level))
        {
            return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
        }
    }
    const int32_t channels = mSystem->mSpeakerModeChannels;
    float matrix[kMixMatrixCells] = {};
    int32_t inputs = 0;
    convertSpeakerLevelsToMatrix(mSystem->mSpeakerMode, channels, levels, matrix, &inputs);
    // No inputs means that there is no matrix to apply for this speaker mode: the mix stays as it
    // is and the call succeeds.
    if (inputs == 0)
    {
        return ZAVI_OK;
    }
    // The fader's input count is set before the matrix, so that both agree when the matrix
    // arrives. The matrix is then stored, which lets setMode bring it back when the group returns
    // to 2D.
    ZAVI_CHECK(mDSPFader->setChannelFormat(0, inputs, mSystem->mSpeakerMode));
    ZAVI_CHECK(setMixMatrix(matrix, channels, inputs, inputs, true));
    return ZAVI_OK;
}

ZAVI_RESULT ChannelGroupI::setMixLevelsInput(float *levels, int count)
{
    (void)levels;
    (void)count;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelGroupI::setMixMatrix(const float *matrix, int outChannels, int inChannels, int hop, bool store)
{
    ZAVI_CHECK(setMixMatrixInternal(matrix, outChannels, inChannels, hop, store));
    return mDSPFader->setMixMatrix(matrix, outChannels, inChannels, hop, kFadeRampSamples, true);
}

ZAVI_RESULT ChannelGroupI::getInputChannelCount(int *count)
{
    if (!count)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // The fader can have a format of 0 channels, as setMode sets for 2D, so the answer is raised
    // to at least 1.
    int channels = 0;
    ZAVI_CHECK(mDSPFader->getChannelFormat(nullptr, &channels, nullptr));
    *count = std::max(channels, 1);
    return ZAVI_OK;
}

ZAVI_RESULT ChannelGroupI::getDSPClock(uint64_t *clock, uint64_t *parentClock)
{
    // The mixer moves the clocks at every block.
    SystemCritScope mixer(mSystem, Lock::DSP);
    // Called without the main lock: the chain may change meanwhile, and a unit taken off its end
    // is freed from the deferred-release list, under its lock, by the next update.
    SystemCritScope released(mSystem, Lock::DSPRelease);
    const DSPI *tail = sharedDSPTail();
    if (!tail)
    {
        return ZAVI_ERR_DSP_NOT_FOUND;
    }
    const ChannelGroupI *parent = sharedParentGroup();
    // A group without a parent reports its own clock as the parent's.
    const DSPI *parentTail = parent ? parent->sharedDSPTail() : tail;
    if (!parentTail)
    {
        return ZAVI_ERR_DSP_NOT_FOUND;
    }
    // Either output may be null. Both clocks are read under the same locks, so the two values
    // belong to the same mixer state and can be compared.
    if (clock)
    {
        *clock = tail->mJob.clockStart();
    }
    if (parentClock)
    {
        *parentClock = parentTail->mJob.clockStart();
    }
    return ZAVI_OK;
}

// ---- Chain ----

ZAVI_RESULT ChannelGroupI::addDSP(int index, DSPI *unit)
{
    ZAVI_CHECK(ChannelControlI::addDSP(index, unit));
    ZAVI_DSP_TYPE type = ZAVI_DSP_TYPE_UNKNOWN;
    if (unit->getType(&type) == ZAVI_OK && type == ZAVI_DSP_TYPE_RETURN)
    {
        // What the sends into the return deliver is heard at this group's gain from now on.
        mReturnUnit = static_cast<DSPReturn *>(unit);
        storeRelaxed(mReturnUnit->mGainFactor, mCombinedGain);
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelGroupI::removeDSP(DSPI *unit)
{
    ZAVI_CHECK(ChannelControlI::removeDSP(unit));
    // A null unit stands for the whole chain, as in clearChain, so it drops the return unit too.
    // Outside the group nothing scales the return any more, and its factor goes back to 1.
    if (mReturnUnit && (!unit || unit == mReturnUnit))
    {
        storeRelaxed(mReturnUnit->mGainFactor, 1.0f);
        mReturnUnit = nullptr;
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelGroupI::replaceHeadDSP(DSPI *head, DSPI *tail)
{
    const bool paused = (mFlags & kControlPaused) != 0;
    // The tail can be replaced alone: a null head, or the present one, leaves the rest untouched.
    if (tail)
    {
        setDSPTail(tail);
    }
    if (!head || head == mDSPHead)
    {
        return ZAVI_OK;
    }
    DSPI *old = nullptr;
    ZAVI_CHECK(handHeadTo(head, &old));
    // The new head takes over the group's own pause. The old one is made active again, since the
    // pause may have switched it off and setPaused no longer reaches it.
    ZAVI_CHECK(head->setActive(!paused, true));
    return old->setActive(true, true);
}

// ---- Release ----

ZAVI_RESULT ChannelGroupI::release()
{
    if (isMaster())
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    // The child groups survive this release: they move to the master group along with the members.
    return releaseInternal(false);
}

ZAVI_RESULT ChannelGroupI::clearChain(bool master)
{
    ZAVI_CHECK(removeFadePoints(0, kFadeClockAll));
    if (!master)
    {
        for (int i = 0; i < kReverbSends; i++)
        {
            // The wet level goes to zero first, which makes updateReverbConnection take its
            // disconnecting path. Instances without a reverb unit have no connection to cut.
            if (mSystem->reverbUnit(i))
            {
                mReverbWet[i] = 0.0f;
                ZAVI_CHECK(updateReverbConnection(i));
            }
        }
    }
    // Units the host added go back to being free units of their own.
    return removeDSP(nullptr);
}

ZAVI_RESULT ChannelGroupI::handOverMembersAndChildren(bool master)
{
    ChannelGroupI *masterGroup = mSystem->mMasterChannelGroup;
    // The first member is taken each time, so the loop relies on setChannelGroup to unlink it from
    // this list. When the master group itself is released there is no group to take the members,
    // and they are left alone.
    while (!master && masterGroup && !mMembers.isEmpty())
    {
        ChannelControlI *member = memberOf(mMembers.getNext());
        ZAVI_CHECK(member->setChannelGroup(masterGroup));
    }
    // The children move to the master group while this group's fader still takes their output.
    while (!mChildren.isEmpty())
    {
        ChannelGroupI *child = childOf(mChildren.getNext());
        if (masterGroup && !master)
        {
            // The clock is passed on, so that the moved units continue on the clock of the master
            // group's tail.
            ZAVI_CHECK(masterGroup->addGroup(child, true, nullptr));
        }
        else
        {
            // With no master group to go to, the children are only unhooked from the tree and end
            // without a parent.
            child->mChildNode.removeNode();
            child->setParentGroup(nullptr);
        }
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelGroupI::releaseFader()
{
    DSPFader *fader = mDSPFader;
    // The group's pointers, the flags and the owner are all taken off before the release is tried.
    // The failure path below has to put back exactly these, so a change here needs its counterpart
    // there.
    mDSPFader = nullptr;
    setDSPEnds(nullptr);
    fader->clearFlag(DSPI_FLAG_RESERVED | DSPI_FLAG_IN_CHAIN);
    fader->mOwnerControl = nullptr;
    const ZAVI_RESULT released = fader->release();
    if (released != ZAVI_OK)
    {
        // Refused, the fader is as it was: it stays the group's.
        fader->mOwnerControl = this;
        fader->setFlag(DSPI_FLAG_RESERVED | DSPI_FLAG_IN_CHAIN);
        mDSPFader = fader;
        setDSPEnds(fader);
        return ZAVI_TRACE(released);
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelGroupI::releaseInternal(bool withChildren)
{
    if (withChildren)
    {
        // Each child removes its own node near the end of its release, which is what moves this
        // loop on. An error leaves the loop with the remaining children still attached.
        while (!mChildren.isEmpty())
        {
            ZAVI_CHECK(childOf(mChildren.getNext())->releaseInternal(true));
        }
    }
    // Every step that can fail comes before the handle ends: a failure leaves a group that the
    // host still reaches, whole, and can release again.
    // A group on an output port leaves it before its units go.
    if (mPortId != kNoPort)
    {
        ZAVI_CHECK(mSystem->detachChannelGroupFromPort(this));
    }
    const bool master = isMaster();
    // The chain is emptied before the members and children move, and the fader goes last, as the
    // children still feed it until then. A group without a fader skips both steps.
    if (mDSPFader)
    {
        ZAVI_CHECK(clearChain(master));
    }
    ZAVI_CHECK(handOverMembersAndChildren(master));
    if (mDSPFader)
    {
        if (const ZAVI_RESULT released = releaseFader(); released != ZAVI_OK)
        {
            return released;
        }
    }
    // From here on no step returns an error, which is what allows the handle to end below.
    if (!mUpdateNode.isEmpty())
    {
        mSystem->unlinkWalked(mUpdateNode);
    }
    // From this point a lookup by handle fails, which is how endedSince notices a release that
    // happened inside a callback.
    handles().remove(handle());
    ZAVI_Memory_Free(mName);
    mName = nullptr;
    freeControlStorage();
    mChildNode.removeNode();
    // Off the geometry thread's queue, and not being answered, before the memory goes.
    mSystem->mGeometryMgr.withdrawRequest(&mOcclusionRequest);
    // The object is given up here, so this has to stay the last step that uses it.
    mSystem->disposeReleasedGroup(this);
    return ZAVI_OK;
}

} // namespace ZAVI
