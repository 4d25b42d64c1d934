// zavi_plugin_library.cpp: loading a plug-in library and registering what its entry point
// describes: one codec, DSP type or output, or a whole set of them from a description list.
#include "zavi_plugin_factory.h"

#include "../codecs/zavi_codec_description.h"
#include "../dsp/zavi_dspi.h"
#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_memory.h"
#include "../foundation/zavi_os.h"
#include "../foundation/zavi_string.h"
#include "zavi_plugin_factory_nodes.h"

namespace ZAVI
{
namespace
{
constexpr int kPluginFileNameLength = 2048;

// The entry points, looked up in this order; the first one found is the only one used.
enum class EntryPoint
{
    List,
    Codec,
    CodecEx,
    DSP,
    DSPEx,
    Output,
    OutputEx,
    Count
};
constexpr const char *kEntryPointNames[int(EntryPoint::Count)] = {
    "ZAVIGetPluginDescriptionList", "ZAVIGetCodecDescription",  "ZAVIGetCodecDescriptionEx",  "ZAVIGetDSPDescription",
    "ZAVIGetDSPDescriptionEx",      "ZAVIGetOutputDescription", "ZAVIGetOutputDescriptionEx",
};

// Every entry point takes nothing and returns its record.
typedef void *(ZAVI_CALL *EntryPointFunction)();

bool endsWith(const char *text, const char *suffix)
{
    const size_t length = ZAVI_strlen(text);
    const size_t suffixLength = ZAVI_strlen(suffix);
    return length >= suffixLength && ZAVI_strcmp(text + length - suffixLength, suffix) == 0;
}

// The library's file name (with the platform's suffix added when missing) and its path in the
// plug-in folder, when one is set; both buffers hold kPluginFileNameLength characters.
void pluginFilePath(const char *fileName, const char *folder, char *name, char *path)
{
    ZAVI_strcpy_safe(name, fileName, kPluginFileNameLength);
    if (!endsWith(name, ZAVI_OS_LIBRARY_SUFFIX))
    {
        ZAVI_strcat_safe(name, ZAVI_OS_LIBRARY_SUFFIX, kPluginFileNameLength);
    }
    path[0] = 0;
    if (folder[0])
    {
        ZAVI_strcpy_safe(path, folder, kPluginFileNameLength);
        const char last = path[ZAVI_strlen(path) - 1];
        if (last != '\\' && last != '/')
        {
            ZAVI_strcat_safe(path, "/", kPluginFileNameLength);
        }
    }
    ZAVI_strcat_safe(path, name, kPluginFileNameLength);
}

// The first entry point that the library exports, and the record it returns.
ZAVI_RESULT findEntryPoint(ZAVI_OS_LIBRARY *library, const char *name, int *found, void **record)
{
    void *function = nullptr;
    ZAVI_RESULT lookup = ZAVI_ERR_FILE_LOAD;
    for (*found = 0; *found < int(EntryPoint::Count); (*found)++)
    {
        lookup = ZAVI_OS_Library_GetProcAddress(library, kEntryPointNames[*found], &function);
        if (lookup == ZAVI_OK)
        {
            break;
        }
    }
    if (lookup != ZAVI_OK)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "PluginFactory", "loadPlugin", "No ZAVI symbols found in dynamic library '%s'\n",
                 name);
        return lookup;
    }
    *record = reinterpret_cast<EntryPointFunction>(function)();
    return *record ? ZAVI_OK : ZAVI_ERR_BAD_PARAMETER;
}

// The wrapper of a DSP type that a library describes with a plain description.
DSPDescriptionEx plainWrapper()
{
    DSPDescriptionEx wrapper;
    wrapper.mObjectSize = sizeof(DSPI);
    return wrapper;
}
} // namespace

// Undoes a partial load when it leaves without a handle: the members of a set registered so far
// go with the set record, and the library is freed.
class LoadPluginScope
{
public:
    LoadPluginScope(PluginFactory *factory, uint32_t *handle) : mFactory(factory), mHandle(handle ? handle : &mLocal)
    {
        *mHandle = 0;
    }
    ~LoadPluginScope()
    {
        mFactory->mLoadingLibrary = nullptr;
        if (*mHandle != 0)
        {
            // The factory keeps the library until its release.
            mLibrary->link.setData(mLibrary);
            mLibrary->link.addBefore(&mFactory->mLibraryHead);
            return;
        }
        if (mSet)
        {
            const uint32_t first = mSet->first();
            if (first != 0)
            {
                const ZAVI_RESULT unloaded = mFactory->unloadPlugin(first, false);
                ZAVI_TRACE(unloaded);
            }
            else
            {
                NestedPluginInfo::destroy(mSet);
            }
        }
        dropLibrary(mLibrary);
    }
    LoadPluginScope(const LoadPluginScope &) = delete;
    LoadPluginScope &operator=(const LoadPluginScope &) = delete;

    ZAVI_RESULT load(const char *path, const char *name)
    {
        ZAVI_OS_LIBRARY *library = nullptr;
        if (ZAVI_OS_Library_Load(path, &library) != ZAVI_OK)
        {
            ZAVI_CHECK(ZAVI_OS_Library_Load(name, &library));
        }
        mLibrary = ZAVI_NEW(PluginLibrary);
        if (!mLibrary)
        {
            ZAVI_OS_Library_Free(library);
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        mLibrary->library = library;
        mLibrary->users = 1;
        mFactory->mLoadingLibrary = mLibrary;
        return ZAVI_OK;
    }

    ZAVI_OS_LIBRARY *library() const { return mLibrary->library; }
    uint32_t *handle() const { return mHandle; }
    void setSet(NestedPluginInfo *set) { mSet = set; }

private:
    PluginFactory *mFactory;
    uint32_t *mHandle;
    uint32_t mLocal = 0;
    NestedPluginInfo *mSet = nullptr;
    PluginLibrary *mLibrary = nullptr;
};

ZAVI_RESULT PluginFactory::loadPlugin(const char *fileName, uint32_t *handle, uint32_t priority)
{
    if (!fileName || !fileName[0])
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    LoadPluginScope scope(this, handle);
    char name[kPluginFileNameLength];
    char path[kPluginFileNameLength];
    pluginFilePath(fileName, mPluginPath, name, path);
    ZAVI_CHECK(scope.load(path, name));
    int found = 0;
    void *record = nullptr;
    const ZAVI_RESULT located = findEntryPoint(scope.library(), name, &found, &record);
    if (located != ZAVI_OK)
    {
        return located;
    }
    return registerEntryPoint(found, record, scope, priority);
}

ZAVI_RESULT PluginFactory::registerEntryPoint(int entryPoint, void *record, LoadPluginScope &scope, uint32_t priority)
{
    switch (EntryPoint(entryPoint))
    {
    case EntryPoint::List: return registerList(static_cast<const ZAVI_PLUGINLIST *>(record), scope, priority);
    case EntryPoint::Codec:
        return registerCodec(static_cast<const ZAVI_CODEC_DESCRIPTION *>(record), scope.handle(), priority);
    case EntryPoint::CodecEx:
    {
        const CodecDescriptionEx full(*static_cast<const ZAVI_CODEC_DESCRIPTION_EX *>(record));
        return registerCodecEx(&full, scope.handle(), priority);
    }
    case EntryPoint::DSP:
    {
        const DSPDescriptionEx wrapper = plainWrapper();
        return registerDSP(&wrapper, static_cast<const ZAVI_DSP_DESCRIPTION *>(record), scope.handle());
    }
    case EntryPoint::DSPEx:
    {
        // The description is copied like a plain one's, so that its parameters are checked and
        // nothing of it is read from the library's memory later.
        const DSPDescriptionEx wrapper(*static_cast<const ZAVI_DSP_DESCRIPTION_EX *>(record));
        if (!wrapper.mDescription)
        {
            return ZAVI_ERR_BAD_PARAMETER;
        }
        return registerDSP(&wrapper, wrapper.mDescription, scope.handle());
    }
    case EntryPoint::Output:
        return registerOutput(static_cast<const ZAVI_OUTPUT_DESCRIPTION *>(record), scope.handle(), nullptr,
                              ZAVI_OUTPUTTYPE_USER);
    case EntryPoint::OutputEx:
    default: return registerOutputInternal(static_cast<const ZAVI_OUTPUT_DESCRIPTION_EX *>(record), scope.handle());
    }
}

ZAVI_RESULT PluginFactory::registerList(const ZAVI_PLUGINLIST *list, LoadPluginScope &scope, uint32_t priority)
{
    int32_t count = 0;
    while (list[count].type != ZAVI_PLUGINTYPE_MAX && list[count].description)
    {
        count++;
    }
    if (!ZAVI_ASSERT(count > 0))
    {
        return ZAVI_ERR_FILE_LOAD;
    }
    NestedPluginInfo *set = nullptr;
    ZAVI_CHECK(NestedPluginInfo::create(count, &set));
    scope.setSet(set);

    const DSPDescriptionEx wrapper = plainWrapper();
    for (int32_t i = 0; i < count; i++)
    {
        uint32_t *slot = &set->handles[i];
        const void *description = list[i].description;
        switch (list[i].type)
        {
        case ZAVI_PLUGINTYPE_OUTPUT:
            ZAVI_CHECK(registerOutput(static_cast<const ZAVI_OUTPUT_DESCRIPTION *>(description), slot, set,
                                      ZAVI_OUTPUTTYPE_USER));
            break;
        case ZAVI_PLUGINTYPE_CODEC:
            ZAVI_CHECK(registerCodec(static_cast<const ZAVI_CODEC_DESCRIPTION *>(description), slot, priority, set));
            break;
        case ZAVI_PLUGINTYPE_DSP:
            ZAVI_CHECK(registerDSP(&wrapper, static_cast<const ZAVI_DSP_DESCRIPTION *>(description), slot, set));
            break;
        default:
            // Counted as a member, registering nothing.
            break;
        }
    }
    // The first member that really registered stands for the set.
    *scope.handle() = set->first();
    return *scope.handle() != 0 ? ZAVI_OK : ZAVI_ERR_FILE_LOAD;
}

} // namespace ZAVI
