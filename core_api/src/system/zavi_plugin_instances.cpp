// zavi_plugin_instances.cpp: Output and Codec objects made from registered descriptions.
#include "zavi_plugin_factory.h"

#include "../codecs/zavi_codec_description.h"
#include "../foundation/zavi_memory.h"
#include "../output/zavi_outputi.h"
#include "zavi_systemi.h"

#include <new>

namespace ZAVI
{
namespace
{
// Bytes of an object of a description: what it asks for, never less than the engine's class.
uint32_t objectBytes(uint32_t asked, size_t own) { return asked > own ? asked : uint32_t(own); }
} // namespace

ZAVI_RESULT PluginFactory::createOutput(const ZAVI_OUTPUT_DESCRIPTION_EX *description, Output **output)
{
    if (!ZAVI_ASSERT(description) || !ZAVI_ASSERT(output))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *output = nullptr;
    void *memory = ZAVI_Memory_Calloc(objectBytes(description->objectsize, sizeof(Output)));
    if (!memory)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    Output *made = new (memory) Output;
    made->attach(mSystem, *description);
    ZAVI_OUTPUT_STATE *state = made->state();
    state->alloc = pluginAlloc;
    state->free = pluginFree;
    state->log = pluginLog;
    *output = made;
    return ZAVI_OK;
}

ZAVI_RESULT PluginFactory::createCodec(const CodecDescriptionEx *description, Codec **codec)
{
    if (!description || !codec)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *codec = nullptr;
    void *memory = ZAVI_Memory_Calloc(objectBytes(description->objectSize, sizeof(Codec)));
    if (!memory)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    Codec *made = new (memory) Codec;
    made->mDescription = *description;
    if (!made->mDescription.getwaveformat)
    {
        made->mDescription.getwaveformat = Codec::defaultGetWaveFormat;
    }
    made->mSystem = mSystem;
    made->mState.functions = mSystem ? &mSystem->mCodecStateFunctions : nullptr;
    *codec = made;
    return ZAVI_OK;
}

} // namespace ZAVI
