// zavi_plugin_factory.cpp: registration, lookup and removal of plug-ins, DSP nodes made from
// their descriptions, and the mix hooks of DSP types.
#include "zavi_plugin_factory.h"

#include "../codecs/zavi_codec_description.h"
#include "../dsp/zavi_dspi.h"
#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_memory.h"
#include "../foundation/zavi_os.h"
#include "../foundation/zavi_string.h"
#include "../output/zavi_outputi.h"
#include "zavi_plugin_factory_nodes.h"
#include "zavi_systemi.h"

#include <new>

namespace ZAVI
{
namespace
{
// Codecs are kept in ascending priority; the list head stands for the highest, so that every
// insertion finds its place.
constexpr uint32_t kCodecHeadPriority = 0xFFFFFFFF;

// Nodes are placed at the first 16-byte boundary of their block.
constexpr uintptr_t kNodeAlignment = 16;

// Lock::Sources around a change of the mix-hook list, once the mixer may be reading it.
class MixHookLock
{
public:
    // The system is kept only if it is initialised at this moment, and the destructor tests the
    // kept pointer, not the system's state again. An enter is therefore matched by one leave even
    // if the system's state changes inside the scope; with no system, or one not yet initialised,
    // both ends do nothing.
    explicit MixHookLock(SystemI *system) : mSystem(system && system->isInitialized() ? system : nullptr)
    {
        if (mSystem)
        {
            mSystem->enterCrit(Lock::Sources);
        }
    }
    ~MixHookLock()
    {
        if (mSystem)
        {
            mSystem->leaveCrit(Lock::Sources);
        }
    }
    // A copy would leave the lock a second time for a single enter.
    MixHookLock(const MixHookLock &) = delete;
    MixHookLock &operator=(const MixHookLock &) = delete;

private:
    SystemI *mSystem;
};

// Both ends are exclusive: ZAVI_DSP_TYPE_MIXER and the types below it get no entry, and the last
// usable type is kPluginFactoryTypeEntries - 1. Code that indexes mDSPByType with a node's type
// asks here first.
bool inTypeTable(uint32_t type) { return type > ZAVI_DSP_TYPE_MIXER && type < uint32_t(kPluginFactoryTypeEntries); }

// Frees what the node holds and then the node itself, which goes last because the steps before it
// read its fields. The node must already be off the lists, as nothing here unlinks it.
void destroyDSPNode(DSPPluginNode *node)
{
    // Only a description that registerDSP copied is the node's to free; one that came inside the
    // wrapper still belongs to whoever registered it.
    if (node->ownsDescription)
    {
        freeDSPDescription(node->wrapper.mDescription);
    }
    dropLibrary(node->library);
    ZAVI_DELETE(node);
}

// The last unit of an unloaded type was released: its description can go now.
void discardDSPNode(DSPTypeUsage *usage) { destroyDSPNode(static_cast<DSPPluginNode *>(usage)); }

// Works because registration stores the node in its link with setData before linking it.
template <class Node> Node *nodeOf(LinkedListNode *link) { return link->getDataAs<Node>(); }

// Walks a list of plug-in nodes; the body returns true to stop.
template <class Node, class Body> Node *findIn(const LinkedListNode &head, Body body)
{
    // The next link is read after the body returns, so a body must not unlink or free the node it
    // is given.
    for (LinkedListNode *link = head.getNext(); link != &head; link = link->getNext())
    {
        Node *node = nodeOf<Node>(link);
        if (body(node))
        {
            return node;
        }
    }
    return nullptr;
}

// The handle at an index of a list, skipping what the filter refuses.
template <class Node, class Filter>
ZAVI_RESULT handleAt(const LinkedListNode &head, int32_t index, uint32_t *handle, Filter counted)
{
    if (!handle)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *handle = 0;
    // The handle is already cleared by now, so a caller that ignores the error reads 0 and not an
    // old value.
    if (index < 0)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    int32_t position = 0;
    // The position moves only for nodes the filter accepts, since && skips the increment for the
    // others. With index 1 and a list of refused, A, B: the refused node leaves position at 0, A
    // compares 0 with 1 and moves it to 1, and B compares 1 with 1 and is found.
    Node *found = findIn<Node>(head, [&](Node *node) { return counted(node) && position++ == index; });
    if (!found)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *handle = found->handle();
    return ZAVI_OK;
}

template <class Node, class Filter> ZAVI_RESULT countOf(const LinkedListNode &head, int32_t *count, Filter counted)
{
    if (!count)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    int32_t total = 0;
    // The body never asks to stop, so the walk covers the whole list and the node that findIn
    // returns has no meaning here.
    findIn<Node>(head, [&](Node *node) {
        total += counted(node) ? 1 : 0;
        return false;
    });
    *count = total;
    return ZAVI_OK;
}

// The description a found node keeps, cleared when none was found.
template <class Node, class Description>
ZAVI_RESULT describe(Node *node, Description Node::*member, Description **description)
{
    if (!description)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *description = node ? &(node->*member) : nullptr;
    // The pointer handed out leads into the node itself, so it is good only until the plug-in is
    // unloaded and its node freed.
    return node ? ZAVI_OK : ZAVI_ERR_PLUGIN_NOT_AVAILABLE;
}

bool anyNode(const void *) { return true; }
// Codec-type units are left out of both getNumDSPs and getDSPHandle, so that indexes 0 to count -
// 1 match the count. They are still on the DSP list, and findDSP finds them by handle.
bool countedDSP(const DSPPluginNode *node) { return node->wrapper.mType != kDSPTypeCodec; }

void storeHandle(uint32_t *out, uint32_t handle)
{
    if (out)
    {
        *out = handle;
    }
}
} // namespace

// ---- Records ----

uint32_t NestedPluginInfo::first() const
{
    // A zero handle marks an empty slot: one not filled yet, or one whose plug-in unloadPlugin has
    // removed.
    for (int32_t i = 0; i < count; i++)
    {
        if (handles[i] != 0)
        {
            return handles[i];
        }
    }
    return 0;
}

// Makes the set and its handle array in one block, the array directly behind the record, so a
// single free releases both. The memory comes zeroed, so first() gives 0 until a handle is stored.
ZAVI_RESULT NestedPluginInfo::create(int32_t count, NestedPluginInfo **info)
{
    *info = nullptr;
    // The size is worked out in 64 bits so that a large count cannot wrap to a small block; what
    // does not fit 32 bits, or a negative count, is reported as out of memory.
    const uint64_t bytes = sizeof(NestedPluginInfo) + uint64_t(count) * sizeof(uint32_t);
    void *block = count >= 0 && bytes <= UINT32_MAX ? ZAVI_Memory_Calloc(uint32_t(bytes)) : nullptr;
    if (!block)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    NestedPluginInfo *set = new (block) NestedPluginInfo;
    set->count = count;
    set->handles = reinterpret_cast<uint32_t *>(set + 1);
    *info = set;
    return ZAVI_OK;
}

void NestedPluginInfo::destroy(NestedPluginInfo *info)
{
    if (info)
    {
        ZAVI_Memory_Free(info);
    }
}

// Gives up one use of a library; the last one unlinks it, frees the system library and deletes the
// record. A DSP node holds one use, taken in registerDSP, and release() gives up one for each
// library on the list. A null library, as for a node registered while no library was loading, is
// ignored.
void dropLibrary(PluginLibrary *library)
{
    if (library && --library->users == 0)
    {
        library->link.removeNode();
        const ZAVI_RESULT freed = ZAVI_OS_Library_Free(library->library);
        ZAVI_TRACE(freed);
        ZAVI_DELETE(library);
    }
}

// ---- Set-up ----

PluginFactory::PluginFactory()
{
    for (LinkedListNode *head : {&mDSPHead, &mMixHookHead, &mCodecHead, &mOutputHead, &mLibraryHead})
    {
        // The walks end when they come back to the head, so the lists are rings and each head must
        // be set up before anything is linked or looked up.
        head->initNode();
    }
    mCodecHead.setKey(kCodecHeadPriority);
}

ZAVI_RESULT PluginFactory::init(SystemI *system)
{
    mSystem = system;
    return ZAVI_OK;
}

ZAVI_RESULT PluginFactory::setPluginPath(const char *path)
{
    // The length must be below the limit, which leaves room for the terminator; a path of exactly
    // kPluginFactoryPathLength characters is refused, and the old path stays.
    if (!path || ZAVI_strnlen(path, size_t(kPluginFactoryPathLength)) >= size_t(kPluginFactoryPathLength))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    ZAVI_strcpy_safe(mPluginPath, path, kPluginFactoryPathLength);
    return ZAVI_OK;
}

// Builds a state to hand to a system-level hook. It is a fresh value for each call, so whatever a
// hook writes into its fields is gone afterwards. Without a system, the functions stay null and
// the system index 0.
ZAVI_DSP_STATE PluginFactory::hookState()
{
    ZAVI_DSP_STATE state = {};
    if (mSystem)
    {
        state.functions = &mSystem->mDSPStateFunctions;
        state.systemobject = mSystem->index();
    }
    return state;
}

// ---- Registration ----

ZAVI_RESULT PluginFactory::registerCodec(const ZAVI_CODEC_DESCRIPTION *description, uint32_t *handle, uint32_t priority,
                                         NestedPluginInfo *nested)
{
    if (!description)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    CodecDescriptionEx full;
    // Only the public part is assigned; the extended fields keep their defaults except the object
    // size, which is that of a plain Codec.
    static_cast<ZAVI_CODEC_DESCRIPTION &>(full) = *description;
    full.objectSize = sizeof(Codec);
    return registerCodecEx(&full, handle, priority, nested);
}

ZAVI_RESULT PluginFactory::registerCodecEx(const CodecDescriptionEx *description, uint32_t *handle, uint32_t priority,
                                           NestedPluginInfo *nested)
{
    if (!description)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // Codecs and outputs must match the plug-in version exactly, whereas registerDSP takes any
    // version up to the newest it knows.
    if (description->apiversion != ZAVI_CODEC_PLUGIN_VERSION)
    {
        return ZAVI_ERR_PLUGIN_SDK_VERSION;
    }
    CodecPluginNode *node = ZAVI_NEW(CodecPluginNode);
    if (!node)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    node->description = *description;
    node->nested = nested;
    // Set after the description is copied, because the copy would overwrite it.
    node->description.handle = takeHandle();
    node->link.setData(node);
    node->link.setKey(priority);

    // Before the first node of a higher priority, so that equal priorities keep their order.
    LinkedListNode *place = mCodecHead.getNext();
    // The test for the head is what ends the walk for a priority of 0xFFFFFFFF, which the head's
    // own key would also satisfy. With 100, 200, 200 in the list, a new 150 goes before the first
    // 200 and a new 200 goes after the last one.
    while (place != &mCodecHead && place->getKey() <= priority)
    {
        place = place->getNext();
    }
    node->link.addBefore(place);
    storeHandle(handle, node->handle());
    return ZAVI_OK;
}

// Registers a unit from a wrapper and, optionally, a plain description that takes the place of the
// wrapper's. A plain description is copied and the node owns the copy; without one, the wrapper's
// description is kept by pointer and must outlive the node and the units made from it. Steps that
// can fail come before the first one that links the node, so a failure leaves the lists and the
// type table as they were.
ZAVI_RESULT PluginFactory::registerDSP(const DSPDescriptionEx *wrapper, const ZAVI_DSP_DESCRIPTION *description,
                                       uint32_t *handle, NestedPluginInfo *nested)
{
    if (!wrapper || (!description && !wrapper->mDescription))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if ((wrapper->mDescription && wrapper->mDescription->sdkversion > kDSPSDKVersionNewest) ||
        (description && description->sdkversion > kDSPSDKVersionNewest))
    {
        return ZAVI_ERR_PLUGIN_SDK_VERSION;
    }
    // The holder deletes the node if copying the description fails below.
    PoolPtr<DSPPluginNode> node(ZAVI_NEW(DSPPluginNode));
    if (!node)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    node->wrapper = *wrapper;
    if (description)
    {
        ZAVI_DSP_DESCRIPTION *copy = nullptr;
        ZAVI_CHECK(copyDSPDescription(description, &copy));
        node->wrapper.mDescription = copy;
        node->ownsDescription = true;
    }
    const ZAVI_DSP_DESCRIPTION *unit = node->wrapper.mDescription;
    if (unit->sysregister)
    {
        ZAVI_DSP_STATE state = hookState();
        // Runs before the node is linked or has a handle, so a unit that refuses to register was
        // never visible to a lookup or to the mixer.
        const ZAVI_RESULT registered = unit->sysregister(&state);
        if (registered != ZAVI_OK)
        {
            // Taken out of the holder and destroyed in full, since the holder alone would not free
            // the copied description.
            destroyDSPNode(node.release());
            return ZAVI_TRACE(registered);
        }
    }
    if (unit->sysmix)
    {
        // The link's data must be set before the node is linked, as the mixer may walk the list as
        // soon as the lock is left.
        node->mixHookLink.setData(node.get());
        MixHookLock lock(mSystem);
        node->mixHookLink.addBefore(&mMixHookHead);
    }
    node->nested = nested;
    node->wrapper.mHandle = takeHandle();
    // Copies of the wrapper carry this pointer, so createDSP can report each new unit to the node
    // it came from. The count that results is what unloading looks at.
    node->wrapper.mUsage = node.get();
    node->discard = discardDSPNode;
    if (mLoadingLibrary)
    {
        // Keeps the library loaded for as long as this node exists, since the unit's code lies in
        // it.
        node->library = mLoadingLibrary;
        mLoadingLibrary->users++;
    }
    node->link.setData(node.get());
    node->link.addBefore(&mDSPHead);
    if (inTypeTable(node->wrapper.mType))
    {
        // The newest registration of a type wins: getDSPByType gives this node from now on, while
        // an earlier one stays on the list and can still be found by its handle.
        mDSPByType[node->wrapper.mType] = node.get();
    }
    storeHandle(handle, node->handle());
    // From here the list holds the node, and the holder must not delete it on return.
    node.release();
    return ZAVI_OK;
}

ZAVI_RESULT PluginFactory::registerDSPWithType(const ZAVI_DSP_DESCRIPTION *description, uint32_t *handle,
                                               NestedPluginInfo *nested, uint32_t type)
{
    DSPDescriptionEx wrapper;
    wrapper.mObjectSize = sizeof(DSPI);
    wrapper.mType = type;
    return registerDSP(&wrapper, description, handle, nested);
}

ZAVI_RESULT PluginFactory::registerOutput(const ZAVI_OUTPUT_DESCRIPTION *description, uint32_t *handle,
                                          NestedPluginInfo *nested, ZAVI_OUTPUTTYPE outputType)
{
    if (!description)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    ZAVI_OUTPUT_DESCRIPTION_EX full = {};
    full.base = *description;
    full.type = outputType;
    full.objectsize = sizeof(Output);
    return registerOutputInternal(&full, handle, nested);
}

ZAVI_RESULT PluginFactory::registerOutputInternal(const ZAVI_OUTPUT_DESCRIPTION_EX *description, uint32_t *handle,
                                                  NestedPluginInfo *nested)
{
    if (!description)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (description->base.apiversion != ZAVI_OUTPUT_PLUGIN_VERSION)
    {
        return ZAVI_ERR_PLUGIN_SDK_VERSION;
    }
    OutputPluginNode *node = ZAVI_NEW(OutputPluginNode);
    if (!node)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    node->description = *description;
    // As for codecs, the handle goes in after the copy, which would otherwise replace it.
    node->description.handle = takeHandle();
    node->nested = nested;
    node->link.setData(node);
    node->link.addBefore(&mOutputHead);
    storeHandle(handle, node->handle());
    return ZAVI_OK;
}

// ---- Lookup ----

DSPPluginNode *PluginFactory::findDSP(uint32_t handle) const
{
    return findIn<DSPPluginNode>(mDSPHead, [&](DSPPluginNode *node) { return node->handle() == handle; });
}

CodecPluginNode *PluginFactory::findCodec(uint32_t handle) const
{
    return findIn<CodecPluginNode>(mCodecHead, [&](CodecPluginNode *node) { return node->handle() == handle; });
}

OutputPluginNode *PluginFactory::findOutput(uint32_t handle) const
{
    return findIn<OutputPluginNode>(mOutputHead, [&](OutputPluginNode *node) { return node->handle() == handle; });
}

ZAVI_RESULT PluginFactory::getDSP(uint32_t handle, DSPDescriptionEx **wrapper)
{
    return describe(findDSP(handle), &DSPPluginNode::wrapper, wrapper);
}

ZAVI_RESULT PluginFactory::getDSPByType(int32_t type, DSPDescriptionEx **wrapper)
{
    if (!wrapper)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *wrapper = nullptr;
    // Callers test the range; a type outside the table is an empty entry all the same.
    DSPPluginNode *node = type >= 0 && type < kPluginFactoryTypeEntries ? mDSPByType[type] : nullptr;
    // Types up to ZAVI_DSP_TYPE_MIXER pass the range test above, but registration stores no node
    // for them, so they end here too.
    if (!node)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "PluginFactory", "getDSPByType", "ERROR! Cannot find dsp of type %d.\n", int(type));
        return ZAVI_ERR_PLUGIN_NOT_AVAILABLE;
    }
    *wrapper = &node->wrapper;
    return ZAVI_OK;
}

ZAVI_RESULT PluginFactory::getNumDSPs(int32_t *count) { return countOf<DSPPluginNode>(mDSPHead, count, countedDSP); }

ZAVI_RESULT PluginFactory::getDSPHandle(int32_t index, uint32_t *handle)
{
    return handleAt<DSPPluginNode>(mDSPHead, index, handle, countedDSP);
}

ZAVI_RESULT PluginFactory::getCodec(uint32_t handle, CodecDescriptionEx **description)
{
    return describe(findCodec(handle), &CodecPluginNode::description, description);
}

ZAVI_RESULT PluginFactory::getNumCodecs(int32_t *count) { return countOf<CodecPluginNode>(mCodecHead, count, anyNode); }

ZAVI_RESULT PluginFactory::getCodecHandle(int32_t index, uint32_t *handle)
{
    return handleAt<CodecPluginNode>(mCodecHead, index, handle, anyNode);
}

ZAVI_RESULT PluginFactory::getOutput(uint32_t handle, ZAVI_OUTPUT_DESCRIPTION_EX **description)
{
    return describe(findOutput(handle), &OutputPluginNode::description, description);
}

ZAVI_RESULT PluginFactory::getNumOutputs(int32_t *count)
{
    return countOf<OutputPluginNode>(mOutputHead, count, anyNode);
}

ZAVI_RESULT PluginFactory::getOutputHandle(int32_t index, uint32_t *handle)
{
    return handleAt<OutputPluginNode>(mOutputHead, index, handle, anyNode);
}

// Looks through all three kinds, as a set may be named by a handle of any of them. Null means
// either a plug-in that stands alone or a handle that is not registered; callers treat both alike.
NestedPluginInfo *PluginFactory::getNestedPluginInfo(uint32_t handle)
{
    if (DSPPluginNode *node = findDSP(handle))
    {
        return node->nested;
    }
    if (OutputPluginNode *node = findOutput(handle))
    {
        return node->nested;
    }
    if (CodecPluginNode *node = findCodec(handle))
    {
        return node->nested;
    }
    return nullptr;
}

// A plug-in outside any set counts as one, itself, which agrees with getNestedPlugin giving back
// the same handle for index 0. Callers can thus loop over the count without asking whether there
// is a set.
ZAVI_RESULT PluginFactory::getNumNestedPlugins(uint32_t handle, int32_t *count)
{
    if (!ZAVI_ASSERT(count))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const NestedPluginInfo *info = getNestedPluginInfo(handle);
    *count = info ? info->count : 1;
    return ZAVI_OK;
}

ZAVI_RESULT PluginFactory::getNestedPlugin(uint32_t handle, int32_t index, uint32_t *nestedHandle)
{
    if (!ZAVI_ASSERT(nestedHandle) || !ZAVI_ASSERT(index >= 0))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const NestedPluginInfo *info = getNestedPluginInfo(handle);
    if (info)
    {
        if (!ZAVI_ASSERT(index < info->count))
        {
            return ZAVI_ERR_BAD_PARAMETER;
        }
        *nestedHandle = info->handles[index];
        return ZAVI_OK;
    }
    if (!ZAVI_ASSERT(index == 0))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *nestedHandle = handle;
    return ZAVI_OK;
}

// ---- DSP nodes ----

namespace
{
// The wrapper that a node keeps, and the private copy of a description it owns (*copy, or none).
// A plain description beside the wrapper stands in for the wrapper's; the caller's record need
// not outlive the node, so the node keeps a copy. A bare description gets a wrapper of its own.
ZAVI_RESULT nodeDescription(const DSPDescriptionEx *wrapper, const ZAVI_DSP_DESCRIPTION *description,
                            DSPDescriptionEx *own, ZAVI_DSP_DESCRIPTION **copy)
{
    // Three cases follow. A wrapper alone, or with its own description passed again, shares that
    // description and makes no copy. A wrapper with a different description uses a copy of it. A
    // description alone gets a copy and a plain DSPI-sized wrapper.
    if (wrapper)
    {
        *own = *wrapper;
        if (description && description != wrapper->mDescription)
        {
            ZAVI_CHECK(copyDSPDescription(description, copy));
            own->mDescription = *copy;
        }
        // A wrapper without a name takes the name of the description chosen above, so this must
        // follow the replacement.
        if (!own->mName && own->mDescription)
        {
            own->mName = own->mDescription->name;
        }
        return ZAVI_OK;
    }
    ZAVI_CHECK(copyDSPDescription(description, copy));
    // Without a process callback, the unit is given one input and one output buffer whatever its
    // description says. The change is made in the private copy, so the caller's record stays as it
    // was.
    if (!(*copy)->process)
    {
        (*copy)->numinputbuffers = 1;
        (*copy)->numoutputbuffers = 1;
    }
    own->mDescription = *copy;
    own->mObjectSize = sizeof(DSPI);
    return ZAVI_OK;
}
} // namespace

// Makes a unit, or sets one up in place: if *node is null a block is allocated, otherwise the
// object it points to is initialised. *node is written only on success. countedInstance tells the
// type's usage record whether this unit counts as an instance, and instances are what make an
// unforced unload fail.
ZAVI_RESULT PluginFactory::createDSP(const DSPDescriptionEx *wrapper, const ZAVI_DSP_DESCRIPTION *description,
                                     DSPI **node, bool countedInstance)
{
    if (!node || (!wrapper && !description))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // The node keeps a copy of the wrapper; a bare description gets a wrapper and a private copy
    // of its own, which the node frees at its teardown.
    DSPDescriptionEx own;
    ZAVI_DSP_DESCRIPTION *copy = nullptr;
    ZAVI_CHECK(nodeDescription(wrapper, description, &own, &copy));
    // Frees the private copy on every failure below.
    struct CopyScope
    {
        ZAVI_DSP_DESCRIPTION *copy;
        ~CopyScope() { freeDSPDescription(copy); }
    } copyScope{copy};

    // Keeps the size small enough that adding the alignment bytes below cannot overflow 32 bits.
    if (own.mObjectSize > uint32_t(INT32_MAX))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }

    void *block = nullptr;
    DSPI *dsp = *node;
    if (!dsp)
    {
        // Never less than a DSPI, even if the wrapper gives a smaller size or none.
        const uint32_t objectSize = own.mObjectSize > sizeof(DSPI) ? own.mObjectSize : uint32_t(sizeof(DSPI));
        block = ZAVI_Memory_Calloc(objectSize + uint32_t(kNodeAlignment));
        if (!block)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        // Rounds up to the next multiple of 16. A block at 0x1008 gives 0x1008 + 15 = 0x1017,
        // masked to 0x1010; at most 15 of the 16 extra bytes are skipped, so the object still
        // fits.
        void *memory =
            reinterpret_cast<void *>((reinterpret_cast<uintptr_t>(block) + kNodeAlignment - 1) & ~(kNodeAlignment - 1));
        dsp = own.mConstruct ? own.mConstruct(memory) : new (memory) DSPI;
        // The object may not start where its block does, so the block's own address is kept for
        // freeing.
        dsp->mAllocation = block;
    }
    // The system and the state's functions are in place before initFromDescription runs.
    dsp->mSystem = mSystem;
    dsp->mState.functions = mSystem ? &mSystem->mDSPStateFunctions : nullptr;
    dsp->mState.systemobject = mSystem ? mSystem->index() : 0;
    const ZAVI_RESULT made = dsp->initFromDescription(&own);
    if (made != ZAVI_OK)
    {
        // Only memory taken here is given back; an object that the caller supplied stays the
        // caller's.
        if (block)
        {
            ZAVI_Memory_Free(block);
        }
        return ZAVI_TRACE(made);
    }
    // Ownership of the copy passes to the unit, and clearing the scope's pointer stops it from
    // being freed here as well.
    if (copy)
    {
        dsp->setFlag(DSPI_FLAG_OWNS_DESCRIPTION);
        copyScope.copy = nullptr;
    }
    if (own.mUsage)
    {
        // Reported only once the unit is made, so a failed attempt leaves the type's counts
        // unchanged.
        own.mUsage->nodeMade(countedInstance);
        if (countedInstance)
        {
            dsp->setFlag(DSPI_FLAG_PLUGIN_INSTANCE);
        }
    }
    *node = dsp;
    return ZAVI_OK;
}

// ---- Removal ----

ZAVI_RESULT PluginFactory::unloadPluginInternal(uint32_t handle, bool force)
{
    // Outputs and codecs are unlinked and deleted at once, whatever force says; only DSP types can
    // refuse because units of theirs are in use.
    if (OutputPluginNode *node = findOutput(handle))
    {
        node->link.removeNode();
        ZAVI_DELETE(node);
        return ZAVI_OK;
    }
    if (CodecPluginNode *node = findCodec(handle))
    {
        node->link.removeNode();
        ZAVI_DELETE(node);
        return ZAVI_OK;
    }
    DSPPluginNode *node = findDSP(handle);
    if (!node)
    {
        // An unknown handle counts as already unloaded, so unloading twice is no error.
        return ZAVI_OK;
    }
    if (node->instances != 0 && !force)
    {
        return ZAVI_ERR_DSP_IN_NETWORK;
    }
    const ZAVI_DSP_DESCRIPTION *unit = node->wrapper.mDescription;
    if (unit->sysderegister)
    {
        ZAVI_DSP_STATE state = hookState();
        // If the hook fails, the function returns with nothing unlinked yet and the type stays
        // registered, even when force is set.
        ZAVI_CHECK(unit->sysderegister(&state));
    }
    if (unit->sysmix)
    {
        // The node must be off the hook list before it can be freed, and the lock keeps the list
        // from changing during a walk made under Lock::Sources.
        MixHookLock lock(mSystem);
        node->mixHookLink.removeNode();
    }
    // A later registration of the same type keeps its entry.
    if (inTypeTable(node->wrapper.mType) && mDSPByType[node->wrapper.mType] == node)
    {
        mDSPByType[node->wrapper.mType] = nullptr;
    }
    node->link.removeNode();
    // Units made from the type, counted or not, still read its description: the last of them
    // to go frees it.
    if (node->markUnloaded())
    {
        destroyDSPNode(node);
    }
    return ZAVI_OK;
}

ZAVI_RESULT PluginFactory::unloadPlugin(uint32_t handle, bool force)
{
    NestedPluginInfo *set = getNestedPluginInfo(handle);
    if (!set)
    {
        return unloadPluginInternal(handle, force);
    }
    // A set is unloaded only through its first remaining handle. For a set of 5, 6 and 7,
    // unloading 6 or 7 does nothing and returns ZAVI_OK, while unloading 5 removes all three.
    if (handle != set->first())
    {
        return ZAVI_OK;
    }
    // Goes from the last member to the first so that the set can still be named if a member
    // refuses. If 7 goes and 6 fails, the set holds 5, 6, 0; its first handle is still 5, and
    // another call with 5 carries on from 6.
    for (int32_t i = set->count - 1; i >= 0; i--)
    {
        if (set->handles[i] != 0)
        {
            ZAVI_CHECK(unloadPluginInternal(set->handles[i], force));
            set->handles[i] = 0;
        }
    }
    // The members share this one record and do not free it, so it goes after the last of them.
    NestedPluginInfo::destroy(set);
    return ZAVI_OK;
}

// Empties one list from the front by way of unloadPlugin, which may also take nodes off the other
// lists when a set mixes kinds.
template <class Node>
ZAVI_RESULT unloadFirst(PluginFactory *factory, LinkedListNode &head, const char *what, bool force)
{
    while (!head.isEmpty())
    {
        LinkedListNode *link = head.getNext();
        Node *node = nodeOf<Node>(link);
        if (!node)
        {
            assertFailed(what, __FILE__, __LINE__, "release");
            return ZAVI_ERR_INTERNAL_ERROR;
        }
        // A later member of a set goes with its whole set.
        const uint32_t handle = node->nested ? node->nested->first() : node->handle();
        ZAVI_CHECK(factory->unloadPlugin(handle, force));
        // Guards against an endless loop when an unload reports success but leaves the node in
        // place. The old link is only compared by address, as its node may already be freed.
        if (head.getNext() == link)
        {
            assertFailed(what, __FILE__, __LINE__, "release");
            return ZAVI_ERR_INTERNAL_ERROR;
        }
    }
    return ZAVI_OK;
}

// Unloads everything and then deletes the factory itself, so the pointer must not be used after
// ZAVI_OK. On an error the factory lives on with whatever was not unloaded yet: without force, a
// DSP type with live instances stops it after the codecs have gone.
ZAVI_RESULT PluginFactory::release(bool force)
{
    ZAVI_CHECK(unloadFirst<CodecPluginNode>(this, mCodecHead, "codec", force));
    ZAVI_CHECK(unloadFirst<DSPPluginNode>(this, mDSPHead, "dsp", force));
    ZAVI_CHECK(unloadFirst<OutputPluginNode>(this, mOutputHead, "output", force));

    // A library stays while units of one of its types are alive; the last of them frees it.
    while (!mLibraryHead.isEmpty())
    {
        LinkedListNode *link = mLibraryHead.getNext();
        // Unlinked here and not left to dropLibrary, which does so only for the last use. A
        // library still held by living units would otherwise stay at the front and the loop would
        // not end.
        link->removeNode();
        dropLibrary(link->getDataAs<PluginLibrary>());
    }
    PluginFactory *self = this;
    ZAVI_DELETE(self);
    return ZAVI_OK;
}

// ---- Mix hooks ----

void PluginFactory::runMixHooks(ZAVI_DSP_SYSMIX_STAGE stage)
{
    // Hooks run in the order their types were registered. The next link is read after the hook
    // returns, so a hook must not unload its own type.
    for (LinkedListNode *link = mMixHookHead.getNext(); link != &mMixHookHead; link = link->getNext())
    {
        ZAVI_DSP_STATE state = hookState();
        // No null test is needed, because registerDSP links a node here only if its description
        // has a sysmix callback.
        nodeOf<DSPPluginNode>(link)->wrapper.mDescription->sysmix(&state, stage);
    }
}

} // namespace ZAVI
