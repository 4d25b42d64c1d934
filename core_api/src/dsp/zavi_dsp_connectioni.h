// zavi_dsp_connectioni.h: DSPConnectionI, the edge of the DSP graph. It carries the output of its
// input unit into the input of its output unit with a level; graph editing links and unlinks
// connections, the graph run pushes each node's output along them. Connections come from the
// system's pool and go back to it when unlinked.
//
// This declaration holds what linking needs (the two list nodes, the ends, the kind bits, the
// levels and user state and their life cycle); matrices, ramps and mixing join it in this file.
#ifndef ZAVI_DSP_CONNECTIONI_H
#define ZAVI_DSP_CONNECTIONI_H

#include "../foundation/zavi_list.h"
#include "../foundation/zavi_types.h"

namespace ZAVI
{
class SystemI;
class DSPI;

class DSPConnectionI
{
public:
    DSPConnectionI();
    DSPConnectionI(const DSPConnectionI &) = delete;
    DSPConnectionI &operator=(const DSPConnectionI &) = delete;

    // Both lists empty, no ends, every level at volume, flags, ramps and user data cleared.
    ZAVI_RESULT init(SystemI *system, float volume);
    // With resetVolume the target volume becomes 1; with resetUserMix also the host's state.
    // Always: fade gain 1, flags and ramps 0, current volume = target volume.
    ZAVI_RESULT reset(bool resetVolume, bool resetUserMix);
    // Drops both ends and leaves both lists; the levels stay for re-linking.
    void disconnect();
    // Drops ends, flags and lists: the connection goes back to its pool.
    ZAVI_RESULT release();
    // Takes the source's levels (withMatrices: its matrices too), ramps and fade gain.
    ZAVI_RESULT copyFrom(const DSPConnectionI *source, bool withMatrices);

    // The system's connection pool readies and releases its objects through these.
    ZAVI_RESULT poolReady(SystemI *system) { return init(system, 1.0f); }
    ZAVI_RESULT poolRelease() { return release(); }

    SystemI *mSystem = nullptr;
    LinkedListNode mInputListNode;  // in the output unit's input list; its data is this connection
    LinkedListNode mOutputListNode; // in the input unit's output list; its data is this connection
    DSPI *mInputUnit = nullptr;     // whose output is carried
    DSPI *mOutputUnit = nullptr;    // which receives it
    float mVolume = 1.0f;           // target volume
    uint32_t mRampSamples = 0;
    uint32_t mFadeRampSamples = 0;
    float mFadeGain = 1.0f;
    float mFadeGainTarget = 1.0f;
    uint32_t mFlags = 0;            // kDSPConnectionSidechain, kDSPConnectionSend, kDSPConnectionUnadded
    float mVolumeCurrent = 1.0f;
    uint32_t mRampRequest = 0;
    void *mUserData = nullptr;
    float mUserMix = 1.0f;
    uint32_t mUserRampSamples = 0;
};

} // namespace ZAVI

#endif
