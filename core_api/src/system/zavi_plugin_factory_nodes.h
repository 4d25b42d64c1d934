// zavi_plugin_factory_nodes.h: the records the plug-in factory keeps for each registered plug-in
// and each loaded library. Private to the factory's sources.
#ifndef ZAVI_PLUGIN_FACTORY_NODES_H
#define ZAVI_PLUGIN_FACTORY_NODES_H

#include "zavi_plugin_factory.h"

#include "../codecs/zavi_codec_description.h"
#include "../dsp/zavi_dsp_description.h"
#include "../foundation/zavi_os.h"

namespace ZAVI
{
// A loaded plug-in library. The factory holds it from a successful load to its release; each DSP
// type registered from it holds it too, for as long as units made from the type are alive, so
// that the library's code outlives every unit that runs it.
struct PluginLibrary
{
    LinkedListNode link; // in the factory's library list
    ZAVI_OS_LIBRARY *library = nullptr;
    uint32_t users = 0;
};

// Lets go of one hold on a library, freeing it with the last one; null does nothing.
void dropLibrary(PluginLibrary *library);

// A registered DSP type. Its usage record counts the units made from it; every node's
// wrapper copy points back here.
struct DSPPluginNode : DSPTypeUsage
{
    DSPDescriptionEx wrapper;
    bool ownsDescription = false; // the wrapper points at the factory's own copy
    LinkedListNode link;          // in the DSP list
    LinkedListNode mixHookLink;   // in the mix-hook list, when the type has sysmix
    NestedPluginInfo *nested = nullptr;
    PluginLibrary *library = nullptr;

    uint32_t handle() const { return wrapper.mHandle; }
};

struct CodecPluginNode
{
    LinkedListNode link; // in the codec list; its key is the priority
    CodecDescriptionEx description;
    NestedPluginInfo *nested = nullptr;

    uint32_t handle() const { return description.handle; }
};

struct OutputPluginNode
{
    LinkedListNode link; // in the output list
    ZAVI_OUTPUT_DESCRIPTION_EX description = {};
    NestedPluginInfo *nested = nullptr;

    uint32_t handle() const { return description.handle; }
};

} // namespace ZAVI

#endif
