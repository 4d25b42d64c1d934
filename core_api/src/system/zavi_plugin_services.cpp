// zavi_plugin_services.cpp: the services that outputs and codecs reach through their state
// records: memory, the log, and a codec's reads and seeks in its file.
#include "zavi_plugin_factory.h"

#include "../codecs/zavi_codec_description.h"
#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_file.h"
#include "../foundation/zavi_memory.h"

#include <cstdarg>

namespace ZAVI
{
namespace
{
// The memory type of blocks that plug-ins ask for.
constexpr uint32_t kPluginMemoryType = 0x10;
constexpr unsigned int kPluginDefaultAlignment = 8;

Codec *codecOf(ZAVI_CODEC_STATE *state) { return state ? Codec::fromState(state) : nullptr; }

ZAVI_RESULT ZAVI_CALL codecMetadata(ZAVI_CODEC_STATE *state, ZAVI_TAGTYPE tagType, const char *name, void *data,
                                    unsigned int dataLength, ZAVI_TAGDATATYPE dataType, int unique)
{
    Codec *codec = codecOf(state);
    if (!codec)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    return codec->addMetaData(tagType, name, data, dataLength, dataType, unique == 1);
}

ZAVI_RESULT ZAVI_CALL codecRead(ZAVI_CODEC_STATE *state, void *buffer, unsigned int size, unsigned int *read)
{
    Codec *codec = codecOf(state);
    if (!codec || !codec->mFile)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // Byte by byte as items, so that a short read at the end still reports what it read.
    uint32_t bytes = 0;
    const ZAVI_RESULT result = codec->mFile->read(buffer, 1, size, &bytes);
    if (read)
    {
        *read = bytes;
    }
    return result;
}

ZAVI_RESULT ZAVI_CALL codecSeek(ZAVI_CODEC_STATE *state, unsigned int position, ZAVI_CODEC_SEEK_METHOD method)
{
    Codec *codec = codecOf(state);
    if (!codec || !codec->mFile)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // Only a seek from the beginning is counted from the codec's own data; the others are
    // relative already.
    const uint32_t target = method == ZAVI_CODEC_SEEK_METHOD_SET ? codec->mFileStart + position : position;
    return codec->mFile->seek(int32_t(target), int(method));
}

ZAVI_RESULT ZAVI_CALL codecTell(ZAVI_CODEC_STATE *state, unsigned int *position)
{
    Codec *codec = codecOf(state);
    if (!codec || !codec->mFile || !position)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    uint32_t at = 0;
    ZAVI_CHECK(codec->mFile->tell(&at));
    *position = at > codec->mFileStart ? at - codec->mFileStart : 0;
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_CALL codecSize(ZAVI_CODEC_STATE *state, unsigned int *size)
{
    Codec *codec = codecOf(state);
    if (!codec || !codec->mFile || !size)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    uint32_t bytes = 0;
    ZAVI_CHECK(codec->mFile->getSize(&bytes));
    *size = bytes > codec->mFileStart ? bytes - codec->mFileStart : 0;
    return ZAVI_OK;
}
} // namespace

void *ZAVI_CALL PluginFactory::pluginAlloc(unsigned int size, unsigned int alignment, const char *file, int line)
{
    return globalPool()->allocAligned(size, alignment ? alignment : kPluginDefaultAlignment, file, line,
                                      kPluginMemoryType, false);
}

void ZAVI_CALL PluginFactory::pluginFree(void *pointer, const char *file, int line)
{
    globalPool()->freeAligned(pointer, file, line);
}

void ZAVI_CALL PluginFactory::pluginLog(ZAVI_DEBUG_FLAGS level, const char *file, int line, const char *function,
                                        const char *format, ...)
{
    va_list args;
    va_start(args, format);
    ZAVI_Debug_LogV(level, file, line, nullptr, function, format, args);
    va_end(args);
}

ZAVI_CODEC_STATE_FUNCTIONS PluginFactory::codecStateFunctions()
{
    ZAVI_CODEC_STATE_FUNCTIONS functions;
    functions.metadata = codecMetadata;
    functions.alloc = pluginAlloc;
    functions.free = pluginFree;
    functions.log = pluginLog;
    functions.read = codecRead;
    functions.seek = codecSeek;
    functions.tell = codecTell;
    functions.size = codecSize;
    return functions;
}

} // namespace ZAVI
