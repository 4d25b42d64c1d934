// zavi_plugin_factory.h: PluginFactory, a system's registry of every output back-end, codec and
// DSP unit type, built in or loaded from a plug-in library. Registration hands out plug-in
// handles from one counter shared by the three kinds (from 1, never reused); codecs are kept in
// probe order by priority; DSP types are also found by ZAVI_DSP_TYPE. The factory makes the
// instances: DSP nodes, Output objects and Codec objects from their descriptions.
//
// One factory exists per system (SystemI::createPluginFactory registers the built-ins in their
// fixed order); it is freed at every normal close and at release, and the next use builds it
// again. Libraries loaded by loadPlugin are recorded here and freed after the plug-ins they
// registered and the units made from those are gone.
//
// All calls run under the system's main lock or during init, close and release. The list of system
// mix hooks is also read by the mixer, so it changes under Lock::Sources once the system runs.
#ifndef ZAVI_PLUGIN_FACTORY_H
#define ZAVI_PLUGIN_FACTORY_H

#include "zavi_codec.h"
#include "zavi_dsp.h"
#include "zavi_output.h"

#include "../foundation/zavi_list.h"
#include "../foundation/zavi_types.h"

namespace ZAVI
{
class SystemI;
class DSPI;
class Output;
class Codec;
struct CodecDescriptionEx;
struct DSPDescriptionEx;
struct DSPPluginNode;
struct CodecPluginNode;
struct OutputPluginNode;
struct PluginLibrary;
class LoadPluginScope;

// Length of the plug-in folder, terminator included.
constexpr int32_t kPluginFactoryPathLength = 256;
// Entries of the DSP-by-type table: ZAVI_DSP_TYPE 0 to 33 (0 and 1 stay empty).
constexpr int32_t kPluginFactoryTypeEntries = ZAVI_DSP_TYPE_MAX;

// The members of one plug-in set (a library's description list), in list order; a member whose
// type registers nothing keeps handle 0. The first handle that really registered stands for
// the set.
struct NestedPluginInfo
{
    int32_t count = 0;
    uint32_t *handles = nullptr; // count entries, in the same block as the record

    // The first member that registered, 0 when none did.
    uint32_t first() const;
    // One block with room for count handles, all 0; ZAVI_ERR_OUT_OF_MEMORY when it cannot be had.
    static ZAVI_RESULT create(int32_t count, NestedPluginInfo **info);
    static void destroy(NestedPluginInfo *info);
};

class PluginFactory
{
public:
    PluginFactory();
    ~PluginFactory() = default;
    PluginFactory(const PluginFactory &) = delete;
    PluginFactory &operator=(const PluginFactory &) = delete;

    ZAVI_RESULT init(SystemI *system);
    // ZAVI_ERR_BAD_PARAMETER for a path of kPluginFactoryPathLength characters or more.
    ZAVI_RESULT setPluginPath(const char *path);
    const char *pluginPath() const { return mPluginPath; }

    // ---- Registration: 31 null description, 56 refused version, 38 no memory ----
    // The handle goes to the optional output; a failure registers nothing and takes no handle.

    // The public codec record: copied into a full description of the engine's codec object.
    ZAVI_RESULT registerCodec(const ZAVI_CODEC_DESCRIPTION *description, uint32_t *handle, uint32_t priority,
                              NestedPluginInfo *nested = nullptr);
    // The engine's full codec record, copied whole.
    ZAVI_RESULT registerCodecEx(const CodecDescriptionEx *description, uint32_t *handle, uint32_t priority,
                                NestedPluginInfo *nested = nullptr);
    // A wrapper (its type and object size) with an optional plain description that the factory
    // copies by its SDK version; without the plain description the wrapper's is used as it is.
    ZAVI_RESULT registerDSP(const DSPDescriptionEx *wrapper, const ZAVI_DSP_DESCRIPTION *description, uint32_t *handle,
                            NestedPluginInfo *nested = nullptr);
    // A plain description under the given type, in a zeroed wrapper of the plain node's size.
    ZAVI_RESULT registerDSPWithType(const ZAVI_DSP_DESCRIPTION *description, uint32_t *handle, NestedPluginInfo *nested,
                                    uint32_t type);
    // The public output record under the given output type.
    ZAVI_RESULT registerOutput(const ZAVI_OUTPUT_DESCRIPTION *description, uint32_t *handle, NestedPluginInfo *nested,
                               ZAVI_OUTPUTTYPE outputType);
    // The extended output record, copied whole.
    ZAVI_RESULT registerOutputInternal(const ZAVI_OUTPUT_DESCRIPTION_EX *description, uint32_t *handle,
                                       NestedPluginInfo *nested = nullptr);

    // ---- Lookup: ZAVI_ERR_BAD_PARAMETER for a null output or an index out of range,
    // ZAVI_ERR_PLUGIN_NOT_AVAILABLE when not registered ----
    // The descriptions stay owned by the factory.
    ZAVI_RESULT getDSP(uint32_t handle, DSPDescriptionEx **wrapper);
    // No range test of its own (callers test); an empty entry logs and is
    // ZAVI_ERR_PLUGIN_NOT_AVAILABLE.
    ZAVI_RESULT getDSPByType(int32_t type, DSPDescriptionEx **wrapper);
    // Count and index leave out the engine's codec units.
    ZAVI_RESULT getNumDSPs(int32_t *count);
    ZAVI_RESULT getDSPHandle(int32_t index, uint32_t *handle);
    ZAVI_RESULT getCodec(uint32_t handle, CodecDescriptionEx **description);
    ZAVI_RESULT getNumCodecs(int32_t *count);
    ZAVI_RESULT getCodecHandle(int32_t index, uint32_t *handle);
    ZAVI_RESULT getOutput(uint32_t handle, ZAVI_OUTPUT_DESCRIPTION_EX **description);
    ZAVI_RESULT getNumOutputs(int32_t *count);
    ZAVI_RESULT getOutputHandle(int32_t index, uint32_t *handle);
    // The set a handle belongs to, searching DSP types, outputs, then codecs; null outside a set.
    NestedPluginInfo *getNestedPluginInfo(uint32_t handle);
    // A handle outside a set (or not registered) counts as a set of one: itself.
    ZAVI_RESULT getNumNestedPlugins(uint32_t handle, int32_t *count);
    ZAVI_RESULT getNestedPlugin(uint32_t handle, int32_t index, uint32_t *nestedHandle);

    // ---- Instances ----
    // A DSP node from a registered wrapper, or from a plain description alone (the node then owns
    // a copy). With *node null the node is allocated (the wrapper's own class when it has one);
    // otherwise the given node is initialised in place. countedInstance marks a unit made by
    // plug-in handle, which keeps an unforced unload of its type from going ahead.
    ZAVI_RESULT createDSP(const DSPDescriptionEx *wrapper, const ZAVI_DSP_DESCRIPTION *description, DSPI **node,
                          bool countedInstance = false);
    ZAVI_RESULT createOutput(const ZAVI_OUTPUT_DESCRIPTION_EX *description, Output **output);
    ZAVI_RESULT createCodec(const CodecDescriptionEx *description, Codec **codec);

    // ---- Plug-in libraries ----
    // Loads a library from the plug-in folder and registers what its first entry point found
    // describes. The handle is the plug-in's, or that of the first member of a list.
    ZAVI_RESULT loadPlugin(const char *fileName, uint32_t *handle, uint32_t priority);

    // ---- Removal ----
    // A member of a set other than its first is a no-op; the first unloads the whole set.
    // ZAVI_ERR_DSP_IN_NETWORK for a DSP type with units made by its handle, unless forced.
    ZAVI_RESULT unloadPlugin(uint32_t handle, bool force);
    ZAVI_RESULT unloadPluginInternal(uint32_t handle, bool force);
    // Unloads every plug-in (codecs, DSP types, outputs), drops the loaded libraries and frees the
    // factory. A failure is returned with the factory still standing.
    ZAVI_RESULT release(bool force);

    // ---- Services of the state records of outputs and codecs ----
    // Aligned blocks from the global pool (alignment 0 means 8), not cleared.
    static void *ZAVI_CALL pluginAlloc(unsigned int size, unsigned int alignment, const char *file, int line);
    static void ZAVI_CALL pluginFree(void *pointer, const char *file, int line);
    // A line of the debug log, without a class name.
    static void ZAVI_CALL pluginLog(ZAVI_DEBUG_FLAGS level, const char *file, int line, const char *function,
                                    const char *format, ...);
    // The table of services a codec reaches its file through (metadata, alloc, free, log, read,
    // seek, tell, size); the system points every codec it makes at it.
    static ZAVI_CODEC_STATE_FUNCTIONS codecStateFunctions();

    // ---- Mix hooks ----
    // Calls the sysmix callback of every DSP type that has one, in registration order; on the
    // mixer thread under Lock::Sources.
    void runMixHooks(ZAVI_DSP_SYSMIX_STAGE stage);

    SystemI *system() const { return mSystem; }

private:
    friend class LoadPluginScope;

    DSPPluginNode *findDSP(uint32_t handle) const;
    CodecPluginNode *findCodec(uint32_t handle) const;
    OutputPluginNode *findOutput(uint32_t handle) const;
    // The temporary state that the system register hooks receive.
    ZAVI_DSP_STATE hookState();
    uint32_t takeHandle() { return mNextHandle++; }
    // Registers each member of a library's description list as one set.
    ZAVI_RESULT registerList(const ZAVI_PLUGINLIST *list, LoadPluginScope &scope, uint32_t priority);
    // Registers what a loaded library's entry point (by its index in the lookup order) returned.
    ZAVI_RESULT registerEntryPoint(int entryPoint, void *record, LoadPluginScope &scope, uint32_t priority);

    char mPluginPath[kPluginFactoryPathLength] = {};
    LinkedListNode mDSPHead;
    LinkedListNode mMixHookHead;
    LinkedListNode mCodecHead;
    LinkedListNode mOutputHead;
    LinkedListNode mLibraryHead;
    SystemI *mSystem = nullptr;
    uint32_t mNextHandle = 1;
    DSPPluginNode *mDSPByType[kPluginFactoryTypeEntries] = {};
    // The library whose descriptions are being registered by loadPlugin; its DSP types hold it.
    PluginLibrary *mLoadingLibrary = nullptr;
};

} // namespace ZAVI

#endif
