// zavi_dsp_description.h: the engine's wrapper around a unit's public description, the one way a
// public description is copied, and the one way a built-in unit's description is begun. Every built-in unit's
// description getter returns a wrapper; the plug-in factory keeps one per registered type; every node keeps its own
// copy. The wrapper begins with the published extended record and adds the engine's own state after it.
#ifndef ZAVI_DSP_DESCRIPTION_H
#define ZAVI_DSP_DESCRIPTION_H

#include "zavi_dsp.h"
#include "zavi_types.h"

#include <atomic>

namespace ZAVI
{
class DSPParameterTable;
class DSPI;

// The newest plug-in SDK version that registration accepts.
constexpr uint32_t kDSPSDKVersionNewest = 110;
// Descriptions of this SDK version and below end before the system hooks.
constexpr uint32_t kDSPSDKVersionWithoutSystemHooks = 105;
// From this SDK version on, 3D vectors handed to a unit are negated in z under ZAVI_INIT_NEGATE_Z.
constexpr uint32_t kDSPSDKVersionNegatesZ = 109;

// Unit types of the engine's own, beyond the public ZAVI_DSP_TYPE range.
enum DSPInternalType : uint32_t
{
    kDSPTypeWaveTable = 1000,
    kDSPTypeResampler = 1001,
    kDSPTypeEmulated = 1002,
    kDSPTypeCodec = 1010,
};

// When a unit's update callback is called; the phase passed is the bit.
enum DSPUpdatePhase : uint16_t
{
    kDSPUpdateEachBlock = ZAVI_DSP_UPDATE_EACH_BLOCK, // on the mixer thread after the node's window is worked out
    kDSPUpdateDeferred = ZAVI_DSP_UPDATE_DEFERRED,    // from the mixer command a unit posted, the record as argument 1
    kDSPUpdateConfigDialog = ZAVI_DSP_UPDATE_CONFIG_DIALOG, // DSP::showConfigDialog (window, show)
    kDSPUpdateDisconnected = ZAVI_DSP_UPDATE_DISCONNECTED,  // all links were cut on the mixer side
    kDSPUpdateInfo = ZAVI_DSP_UPDATE_INFO,                  // DSP::getInfo asks for the config width and height
    kDSPUpdateSystemUpdate = ZAVI_DSP_UPDATE_SYSTEM_UPDATE, // from System::update
    kDSPUpdateRelease = ZAVI_DSP_UPDATE_RELEASE,            // the node's release is carried out, before its buffers go
};

// What a registered type keeps for the nodes made from it, which they reach at their teardown:
// the nodes made by plug-in handle (which keep an unload without force from going ahead) and all
// live nodes, which keep the type's description alive after an unload. The factory owns it; once
// the type is unloaded with nodes still alive, the last node's teardown hands it to discard.
// Nodes are made on host threads and torn down on the mixer's, so the counts are atomic, and the
// live count shares one word with the unloaded mark: exactly one of the unload and the last
// teardown sees the word reach "unloaded, none left", and only that one discards.
struct DSPTypeUsage
{
    std::atomic<uint32_t> instances{0}; // nodes made by plug-in handle and not yet released
    void (*discard)(DSPTypeUsage *usage) = nullptr;

    void nodeMade(bool counted)
    {
        mNodes.fetch_add(kNodeStep);
        if (counted)
        {
            instances.fetch_add(1);
        }
    }
    void nodeReleased(bool counted)
    {
        if (counted)
        {
            takeOne(instances, 1);
        }
        if (takeOne(mNodes, kNodeStep) == (kNodeStep | kUnloaded) && discard)
        {
            discard(this);
        }
    }
    // Marks the type unloaded; true when no node is left, so that the caller discards it now.
    bool markUnloaded() { return mNodes.fetch_or(kUnloaded) == 0; }

private:
    static constexpr uint32_t kUnloaded = 1;
    static constexpr uint32_t kNodeStep = 2;

    // Lowers a count by step unless it is below step; the value before.
    static uint32_t takeOne(std::atomic<uint32_t> &count, uint32_t step)
    {
        uint32_t value = count.load();
        while (value >= step && !count.compare_exchange_weak(value, value - step))
        {}
        return value;
    }

    std::atomic<uint32_t> mNodes{0}; // live nodes times kNodeStep, plus kUnloaded
};

typedef ZAVI_DSP_UPDATE_CALLBACK DSPUpdateCallback;

// The published record (the built-in units fill it as a plug-in library would), followed by what
// only the engine knows of a type; a library's record arrives with all of that empty.
struct DSPDescriptionEx : ZAVI_DSP_DESCRIPTION_EX
{
    constexpr DSPDescriptionEx() : ZAVI_DSP_DESCRIPTION_EX() {}
    constexpr explicit DSPDescriptionEx(const ZAVI_DSP_DESCRIPTION_EX &published) : ZAVI_DSP_DESCRIPTION_EX(published)
    {}

    const void *mCreationData = nullptr;            // argument of the unit's create (resampler graphs)
    const DSPParameterTable *mParameters = nullptr; // built-in units: the table behind their parameters
    void *mLibrary = nullptr;                       // library that registered the type, freed when it is unloaded
    DSPTypeUsage *mUsage = nullptr;                 // the registered type's record; null for a node of its own
    // Builds the unit's own node class (a fader, a resampler, a source) in memory of at least
    // mObjectSize bytes, aligned to 16; null: the node is a plain DSPI.
    DSPI *(*mConstruct)(void *memory) = nullptr;

    bool callsUpdate(uint32_t phase) const { return mUpdate && (mUpdateMask & phase); }
};

// Clears a built-in unit's description and gives it its name, version, its input buffers (one
// for a unit that processes what reaches it, none for one that makes its own) and one output
// buffer.
void describeUnit(ZAVI_DSP_DESCRIPTION *description, const char *name, unsigned int version, int inputs = 1);

// Copies a host's description into one block: the description as long as its SDK version says it
// is (without the system hooks up to version 105), then its parameter table and parameters,
// the copy's paramdesc pointing at the copied table. ZAVI_ERR_BAD_PARAMETER for a negative
// parameter count or for parameters without descriptions, ZAVI_ERR_PLUGIN_SDK_VERSION for a
// version above 110, ZAVI_ERR_OUT_OF_MEMORY when the block cannot be had.
ZAVI_RESULT copyDSPDescription(const ZAVI_DSP_DESCRIPTION *source, ZAVI_DSP_DESCRIPTION **copy);
// Frees a copy made by copyDSPDescription; null does nothing.
void freeDSPDescription(ZAVI_DSP_DESCRIPTION *copy);

} // namespace ZAVI

#endif
