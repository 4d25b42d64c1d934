// zavi_api_wrapper.h: the one wrapper behind every public method, and the adapters that carry
// arguments between the C, the C++ and the internal forms.
//
// A public method validates its handle (into a SystemLockScope when it takes the main lock),
// turns its arguments into the internal form, calls the internal object and turns the outputs
// back. On failure it traces, and only when a host listens for errors formats its arguments by
// their declared types and reports them with the instance type and "Class::method".
//
// The methods themselves are rows of one table per class (zavi_system.inc, zavi_dsp.inc,
// zavi_dsp_connection.inc, zavi_channel_control.inc, zavi_channel_group.inc, zavi_geometry.inc,
// zavi_reverb3d.inc). A row reads
//
//     ZAVI_METHOD(method, CName, lock, call, text, (type, name)...)
//
//   lock  MAIN: validated into a scope, so the main lock is held for the call; NONE: no lock;
//         LEAVE: validated under the lock, which is left before the call; WHEN(condition): MAIN
//         when the condition over the arguments holds, else NONE; SOUND: the sound lock.
//   call  SAME: the internal method of the same name with the same arguments; CALL(expression):
//         that expression, over the internal object o and the adapted arguments; OPEN(states)
//         and OPENCALL(states, expression): as SAME and CALL when the object's open state is one
//         of states, else ZAVI_ERR_NOT_READY.
//   text  ALL: every argument in the error report; NONE: none; ONLY(names): those; QUIET: a
//         failure is neither traced nor reported.
//
// ZAVI_METHOD_ANY_HANDLE marks the row whose C function passes a null handle on, and
// ZAVI_METHOD_OWN_C the row whose C function is written by hand in zavi.cpp.
//
// The files that include a table define ZAVI_METHOD to make what they need from it: the C++
// definitions (zavi_system.cpp and its siblings) or the C functions and their ZAVI5_ aliases
// (zavi.cpp). Adding a class is a table, a ClassInfo and, where hosts pass its objects to
// other methods, a HandleInfo.
#ifndef ZAVI_API_WRAPPER_H
#define ZAVI_API_WRAPPER_H

#include "zavi.h"
#include "zavi.hpp"

#include "../channel/zavi_channelgroupi.h"
#include "../channel/zavi_channeli.h"
#include "../dsp/zavi_dsp_connectioni.h"
#include "../dsp/zavi_dspi.h"
#include "../foundation/zavi_debug_report.h"
#include "../foundation/zavi_export.h"
#include "../foundation/zavi_handle.h"
#include "../geometry/zavi_geometryi.h"
#include "../geometry/zavi_reverbi.h"
#include "../sound/zavi_soundgroupi.h"
#include "../sound/zavi_soundi.h"
#include "../system/zavi_systemi.h"

#include <type_traits>

namespace ZAVI
{
namespace Api
{
enum class Locking
{
    None,
    Main,
    LeaveBeforeCall,
    Sound,
};

// The text column of a row whose failures go unreported.
struct Quiet
{};

// ---- Handles of the public classes ----

// How a handle of a public class names its internal object. Classes without an entry pass
// their pointers through unchanged.
template <class Public> struct HandleInfo
{
    static constexpr bool kMapped = false;
};

// Objects whose handles come from the process-wide handle table.
template <class Public, class Internal, HandleKind Kind> struct TableHandle
{
    static constexpr bool kMapped = true;
    using Object = Internal;
    static ZAVI_RESULT find(Public *handle, Internal **object)
    {
        *object = handles().find<Internal>(handle, Kind);
        return *object ? ZAVI_OK : ZAVI_ERR_BAD_HANDLE;
    }
    static ZAVI_RESULT handleOf(Internal *object, Public **handle)
    {
        *handle = reinterpret_cast<Public *>(object->handle());
        return ZAVI_OK;
    }
};

template <> struct HandleInfo<System>
{
    static constexpr bool kMapped = true;
    using Object = SystemI;
    static ZAVI_RESULT find(System *handle, SystemI **object)
    {
        return SystemI::validate(reinterpret_cast<ZAVI_SYSTEM *>(handle), object, nullptr);
    }
    static ZAVI_RESULT handleOf(SystemI *object, System **handle)
    {
        *handle = reinterpret_cast<System *>(object->handle());
        return ZAVI_OK;
    }
};

// A unit whose release is queued is no longer the host's.
template <> struct HandleInfo<DSP> : TableHandle<DSP, DSPI, HandleKind::DSP>
{
    static ZAVI_RESULT find(DSP *handle, DSPI **object)
    {
        return DSPI::validate(reinterpret_cast<ZAVI_DSP *>(handle), object, nullptr);
    }
};

// A connection gets its handle the first time the host is given it.
template <> struct HandleInfo<DSPConnection> : TableHandle<DSPConnection, DSPConnectionI, HandleKind::DSPConnection>
{
    static ZAVI_RESULT handleOf(DSPConnectionI *object, DSPConnection **handle)
    {
        return object->getHandle(reinterpret_cast<ZAVI_DSPCONNECTION **>(handle));
    }
};

template <> struct HandleInfo<ChannelGroup> : TableHandle<ChannelGroup, ChannelGroupI, HandleKind::ChannelGroup>
{};
template <> struct HandleInfo<SoundGroup> : TableHandle<SoundGroup, SoundGroupI, HandleKind::SoundGroup>
{};
template <> struct HandleInfo<Sound> : TableHandle<Sound, SoundI, HandleKind::Sound>
{};
template <> struct HandleInfo<ZAVI_SYNCPOINT> : TableHandle<ZAVI_SYNCPOINT, SyncPoint, HandleKind::SyncPoint>
{};
template <> struct HandleInfo<Geometry> : TableHandle<Geometry, GeometryI, HandleKind::Geometry>
{};
template <> struct HandleInfo<Reverb3D> : TableHandle<Reverb3D, ReverbI, HandleKind::Reverb3D>
{};

// ---- Public arguments in internal form ----

// An argument that the internal method takes as it is.
template <class T> class InternalArg
{
public:
    explicit InternalArg(T value) : mValue(value) {}
    ZAVI_RESULT status() const { return ZAVI_OK; }
    T get() const { return mValue; }
    ZAVI_RESULT finish() { return ZAVI_OK; }

private:
    T mValue;
};

// An object passed in: its internal object; null stays null, a dead handle is ZAVI_ERR_BAD_HANDLE.
template <class P>
requires HandleInfo<P>::kMapped class InternalArg<P *>
{
public:
    using Object = typename HandleInfo<P>::Object;
    explicit InternalArg(P *handle) : mStatus(handle ? HandleInfo<P>::find(handle, &mObject) : ZAVI_OK) {}
    ZAVI_RESULT status() const { return mStatus; }
    Object *get() const { return mObject; }
    ZAVI_RESULT finish() { return ZAVI_OK; }

private:
    Object *mObject = nullptr;
    ZAVI_RESULT mStatus;
};

// An object received, or passed in and received (a preallocated connection): the internal
// method sees the internal object, and the host's place gets the handle of the object that the
// call leaves there, null for none, whatever the place held before (a stale handle or garbage
// is none to the internal method). Only a place that already holds that object's handle is
// left as it is. A null place stays null, so that the internal method refuses it.
template <class P>
requires HandleInfo<P>::kMapped class InternalArg<P **>
{
public:
    using Object = typename HandleInfo<P>::Object;
    explicit InternalArg(P **place) : mPlace(place)
    {
        if (place && *place && HandleInfo<P>::find(*place, &mObject) != ZAVI_OK)
        {
            mObject = nullptr;
        }
        mBefore = mObject;
    }
    ZAVI_RESULT status() const { return ZAVI_OK; }
    Object **get() { return mPlace ? &mObject : nullptr; }
    ZAVI_RESULT finish()
    {
        if (!mPlace || (mObject && mObject == mBefore))
        {
            return ZAVI_OK;
        }
        if (!mObject)
        {
            *mPlace = nullptr;
            return ZAVI_OK;
        }
        return HandleInfo<P>::handleOf(mObject, mPlace);
    }

private:
    P **mPlace;
    Object *mObject = nullptr;
    Object *mBefore = nullptr;
};

// A channel received: channels make their handles themselves, in the C type.
template <> class InternalArg<Channel **>
{
public:
    explicit InternalArg(Channel **place) : mPlace(reinterpret_cast<ZAVI_CHANNEL **>(place)) {}
    ZAVI_RESULT status() const { return ZAVI_OK; }
    ZAVI_CHANNEL **get() const { return mPlace; }
    ZAVI_RESULT finish() { return ZAVI_OK; }

private:
    ZAVI_CHANNEL **mPlace;
};

// ---- The classes ----

template <class Public> struct ClassInfo;

template <> struct ClassInfo<System>
{
    using Object = SystemI;
    static constexpr ZAVI_ERRORCALLBACK_INSTANCETYPE kInstanceType = ZAVI_ERRORCALLBACK_INSTANCETYPE_SYSTEM;
    static ZAVI_RESULT validate(System *handle, SystemI **object, SystemLockScope *scope)
    {
        return SystemI::validate(reinterpret_cast<ZAVI_SYSTEM *>(handle), object, scope);
    }
};

// What a public call on an object that its release frees at once holds: the main lock, or for a
// call that takes no lock a pin of the object's handle. A release ends the handle, which waits for
// its pins, before it frees the object.
class PinnedCallScope
{
public:
    SystemLockScope *main() { return &mMain; }
    // The live object of the kind that the handle names, pinned until the scope ends; null when
    // there is none.
    template <class T> T *pin(const void *handle, HandleKind kind) { return mPin.take<T>(handle, kind); }
    ZAVI_RESULT unlock()
    {
        mPin.reset();
        return mMain.unlock();
    }

private:
    SystemLockScope mMain;
    HandlePin mPin; // declared after the lock, so that it goes first
};

template <> struct ClassInfo<DSP>
{
    using Object = DSPI;
    using Scope = PinnedCallScope;
    static constexpr ZAVI_ERRORCALLBACK_INSTANCETYPE kInstanceType = ZAVI_ERRORCALLBACK_INSTANCETYPE_DSP;
    static ZAVI_RESULT validate(DSP *handle, DSPI **object, PinnedCallScope *scope, Locking locking)
    {
        if (locking != Locking::None)
        {
            return DSPI::validate(reinterpret_cast<ZAVI_DSP *>(handle), object, scope->main());
        }
        if (!object)
        {
            return ZAVI_ERR_BAD_PARAMETER;
        }
        *object = scope->pin<DSPI>(handle, HandleKind::DSP);
        if (!*object || (*object)->hasFlag(DSPI_FLAG_RELEASE_PENDING))
        {
            *object = nullptr;
            scope->unlock();
            return ZAVI_ERR_BAD_HANDLE;
        }
        return ZAVI_OK;
    }
};

template <> struct ClassInfo<DSPConnection>
{
    using Object = DSPConnectionI;
    static constexpr ZAVI_ERRORCALLBACK_INSTANCETYPE kInstanceType = ZAVI_ERRORCALLBACK_INSTANCETYPE_DSPCONNECTION;
    static ZAVI_RESULT validate(DSPConnection *handle, DSPConnectionI **object, SystemLockScope *scope)
    {
        return DSPConnectionI::validate(reinterpret_cast<ZAVI_DSPCONNECTION *>(handle), object, scope);
    }
};

// A channel's handle is its code, never an address: validation finds it by slot and index.
template <> struct ClassInfo<Channel>
{
    using Object = ChannelI;
    static constexpr ZAVI_ERRORCALLBACK_INSTANCETYPE kInstanceType = ZAVI_ERRORCALLBACK_INSTANCETYPE_CHANNEL;
    static ZAVI_RESULT validate(Channel *handle, ChannelI **object, SystemLockScope *scope)
    {
        return ChannelI::validate(reinterpret_cast<ZAVI_CHANNEL *>(handle), object, scope);
    }
};

// Channels and groups share ChannelControl's methods; the handle tells which one it names.
// A channel lives as long as its system; a group goes with its release, so a call on a group that
// takes no lock pins it.
template <> struct ClassInfo<ChannelControl>
{
    using Object = ChannelControlI;
    using Scope = PinnedCallScope;
    static constexpr ZAVI_ERRORCALLBACK_INSTANCETYPE kInstanceType = ZAVI_ERRORCALLBACK_INSTANCETYPE_CHANNELCONTROL;
    static ZAVI_RESULT validate(ChannelControl *handle, ChannelControlI **object, PinnedCallScope *scope,
                                Locking locking)
    {
        auto *control = reinterpret_cast<ZAVI_CHANNELCONTROL *>(handle);
        if (locking != Locking::None)
        {
            return ChannelControlI::validate(control, object, scope->main());
        }
        // A channel's handle is not the table's: its pin holds nothing.
        scope->pin<ChannelGroupI>(handle, HandleKind::ChannelGroup);
        return ChannelControlI::validate(control, object, nullptr);
    }
};

template <> struct ClassInfo<ChannelGroup>
{
    using Object = ChannelGroupI;
    static constexpr ZAVI_ERRORCALLBACK_INSTANCETYPE kInstanceType = ZAVI_ERRORCALLBACK_INSTANCETYPE_CHANNELGROUP;
    static ZAVI_RESULT validate(ChannelGroup *handle, ChannelGroupI **object, SystemLockScope *scope)
    {
        return ChannelGroupI::validate(reinterpret_cast<ZAVI_CHANNELGROUP *>(handle), object, scope);
    }
};

template <> struct ClassInfo<Sound>
{
    using Object = SoundI;
    using Scope = SoundLockScope;
    static constexpr ZAVI_ERRORCALLBACK_INSTANCETYPE kInstanceType = ZAVI_ERRORCALLBACK_INSTANCETYPE_SOUND;
    static ZAVI_RESULT validate(Sound *handle, SoundI **object, SoundLockScope *scope, Locking locking)
    {
        using Hold = SoundLockScope::Hold;
        const Hold hold = locking == Locking::Main ? Hold::Main : locking == Locking::None ? Hold::Pin : Hold::Sound;
        return SoundI::validate(reinterpret_cast<ZAVI_SOUND *>(handle), object, scope, hold);
    }
};

template <> struct ClassInfo<SoundGroup>
{
    using Object = SoundGroupI;
    static constexpr ZAVI_ERRORCALLBACK_INSTANCETYPE kInstanceType = ZAVI_ERRORCALLBACK_INSTANCETYPE_SOUNDGROUP;
    static ZAVI_RESULT validate(SoundGroup *handle, SoundGroupI **object, SystemLockScope *scope)
    {
        return SoundGroupI::validate(reinterpret_cast<ZAVI_SOUNDGROUP *>(handle), object, scope);
    }
};

// Geometry and zones take no system lock; a null or dead handle is ZAVI_ERR_BAD_HANDLE.
template <class Public, class Internal, HandleKind Kind> struct UnlockedClassInfo
{
    using Object = Internal;
    static ZAVI_RESULT validate(Public *handle, Internal **object, SystemLockScope *)
    {
        *object = handle ? handles().find<Internal>(handle, Kind) : nullptr;
        return *object ? ZAVI_OK : ZAVI_ERR_BAD_HANDLE;
    }
};

template <> struct ClassInfo<Geometry> : UnlockedClassInfo<Geometry, GeometryI, HandleKind::Geometry>
{
    static constexpr ZAVI_ERRORCALLBACK_INSTANCETYPE kInstanceType = ZAVI_ERRORCALLBACK_INSTANCETYPE_GEOMETRY;
};

template <> struct ClassInfo<Reverb3D> : UnlockedClassInfo<Reverb3D, ReverbI, HandleKind::Reverb3D>
{
    static constexpr ZAVI_ERRORCALLBACK_INSTANCETYPE kInstanceType = ZAVI_ERRORCALLBACK_INSTANCETYPE_REVERB3D;
};

// The lock a class's public calls hold: the main lock's scope unless the class names its own.
template <class Info> struct ScopeOf
{
    using Type = SystemLockScope;
};
template <class Info>
requires requires { typename Info::Scope; }
struct ScopeOf<Info>
{
    using Type = typename Info::Scope;
};

// Classes whose calls take different locks are told which one the row asks for, and get their
// scope for every row; the others get none for a row that takes no lock.
template <class Info, class Public, class Object, class Scope>
ZAVI_RESULT validateFor(Public *handle, Object **object, Scope *scope, Locking locking)
{
    if constexpr (requires { Info::validate(handle, object, scope, locking); })
    {
        return Info::validate(handle, object, scope, locking);
    }
    else
    {
        return Info::validate(handle, object, locking == Locking::None ? nullptr : scope);
    }
}

// Sets each output that the host passed to zero (null for a handle).
template <class... T> void clearOutputs(T *...places) { ((places ? void(*places = T{}) : void()), ...); }

// Adapts the arguments, calls, and hands the outputs back; the first failure wins.
template <class Call, class Object, class... Args>
ZAVI_RESULT callAdapted(Call call, Object *object, InternalArg<Args>... args)
{
    if constexpr (sizeof...(Args) == 0)
    {
        return call(object);
    }
    else
    {
        ZAVI_RESULT result = ZAVI_OK;
        ((result = result == ZAVI_OK ? args.status() : result), ...);
        if (result != ZAVI_OK)
        {
            return result;
        }
        result = call(object, args.get()...);
        if (result == ZAVI_OK)
        {
            ((result = result == ZAVI_OK ? args.finish() : result), ...);
        }
        else
        {
            (args.finish(), ...);
        }
        return result;
    }
}

// The site of one method: where it is written and the name its reports carry.
struct Site
{
    const char *file;
    int line;
    const char *name;
};

// Validate, lock, call, and on failure trace and report.
template <class Public, class Call, class Text, class... Args>
ZAVI_RESULT run(Public *handle, Locking locking, const Site &site, Call call, Text text, Args... args)
{
    using Info = ClassInfo<Public>;
    using Object = typename Info::Object;
    typename ScopeOf<Info>::Type scope;
    Object *object = nullptr;
    ZAVI_RESULT result = validateFor<Info>(handle, &object, &scope, locking);
    if (result == ZAVI_OK)
    {
        if (locking == Locking::LeaveBeforeCall)
        {
            // The internal call runs without this call's hold on the lock, and may free the
            // system that the scope names.
            ZAVI_RESULT left = scope.unlock();
            if (left != ZAVI_OK)
            {
                trace(left, site.file, site.line);
            }
        }
        static_assert(std::is_invocable_v<Call, Object *, decltype(InternalArg<Args>(args).get())...>,
                      "every row calls an internal method");
        result = callAdapted<Call, Object, Args...>(call, object, InternalArg<Args>(args)...);
        if (locking == Locking::None)
        {
            // What kept an unlocked call's object (a sound's pin) goes before the error callback,
            // which may release the object.
            scope.unlock();
        }
    }
    if constexpr (!std::is_same_v<decltype(text()), Quiet>)
    {
        if (result != ZAVI_OK)
        {
            trace(result, site.file, site.line);
            if (errorReportWanted())
            {
                const ParamText parameters = text();
                ZAVI_Debug_ReportError(result, Info::kInstanceType, handle, site.name, parameters.get());
            }
        }
    }
    return result;
}

// ---- C arguments in C++ form ----

// The C type of a C++ argument: booleans are 32-bit ints, objects their opaque handle types.
template <class T> struct CTypeOf
{
    using Type = T;
};
template <> struct CTypeOf<bool>
{
    using Type = ZAVI_BOOL;
};
template <> struct CTypeOf<bool *>
{
    using Type = ZAVI_BOOL *;
};
#define ZAVI_API_OPAQUE(Class, Opaque)                                                                                 \
    template <> struct CTypeOf<Class *>                                                                                \
    {                                                                                                                  \
        using Type = Opaque *;                                                                                         \
    };                                                                                                                 \
    template <> struct CTypeOf<Class **>                                                                               \
    {                                                                                                                  \
        using Type = Opaque **;                                                                                        \
    };
ZAVI_API_OPAQUE(System, ZAVI_SYSTEM)
ZAVI_API_OPAQUE(DSP, ZAVI_DSP)
ZAVI_API_OPAQUE(DSPConnection, ZAVI_DSPCONNECTION)
ZAVI_API_OPAQUE(ChannelControl, ZAVI_CHANNELCONTROL)
ZAVI_API_OPAQUE(Channel, ZAVI_CHANNEL)
ZAVI_API_OPAQUE(ChannelGroup, ZAVI_CHANNELGROUP)
ZAVI_API_OPAQUE(Sound, ZAVI_SOUND)
ZAVI_API_OPAQUE(SoundGroup, ZAVI_SOUNDGROUP)
ZAVI_API_OPAQUE(Geometry, ZAVI_GEOMETRY)
ZAVI_API_OPAQUE(Reverb3D, ZAVI_REVERB3D)
#undef ZAVI_API_OPAQUE
template <class T> using CType = typename CTypeOf<T>::Type;

// A C argument as the method takes it; handles are the same values under their class types.
template <class T> class MethodArg
{
public:
    MethodArg(CType<T> value) : mValue(value) {}
    T get() const
    {
        if constexpr (std::is_same_v<T, CType<T>>)
        {
            return mValue;
        }
        else
        {
            return reinterpret_cast<T>(mValue);
        }
    }
    void finish() {}

private:
    CType<T> mValue;
};

// Any non-zero int is true.
template <> class MethodArg<bool>
{
public:
    MethodArg(ZAVI_BOOL value) : mValue(value != 0) {}
    bool get() const { return mValue; }
    void finish() {}

private:
    bool mValue;
};

// The method always gets a bool of ours; the host's int gets 0 or 1 only after a success.
template <> class MethodArg<bool *>
{
public:
    MethodArg(ZAVI_BOOL *place) : mPlace(place) {}
    bool *get() { return &mValue; }
    void finish()
    {
        if (mPlace)
        {
            *mPlace = mValue ? 1 : 0;
        }
    }

private:
    ZAVI_BOOL *mPlace;
    bool mValue = false;
};

// The C function's body: ZAVI_ERR_BAD_PARAMETER for a null handle (unless the row takes any
// handle), else the method's entry with the arguments adapted. The entry takes the handle as a
// plain pointer, so that a null one is never the object of a member call.
template <class Public, class... P>
ZAVI_RESULT callEntry(ZAVI_RESULT (*entry)(Public *, P...), void *handle, bool nullPasses,
                      std::type_identity_t<MethodArg<P>>... args)
{
    if (!handle && !nullPasses)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const ZAVI_RESULT result = entry(static_cast<Public *>(handle), args.get()...);
    if (result == ZAVI_OK)
    {
        (args.finish(), ...);
    }
    return result;
}

} // namespace Api
} // namespace ZAVI

// ---- Reading the rows ----

// Each macro applies to every (type, name) pair of a row.
#define ZAVI_PP_COUNT(...)                                         ZAVI_PP_COUNT_(__VA_ARGS__, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define ZAVI_PP_COUNT_(a1, a2, a3, a4, a5, a6, a7, a8, a9, n, ...) n
#define ZAVI_PP_CAT(a, b)                                          ZAVI_PP_CAT_(a, b)
#define ZAVI_PP_CAT_(a, b)                                         a##b
#define ZAVI_PP_EACH(f, ...)                                       __VA_OPT__(ZAVI_PP_CAT(ZAVI_PP_EACH_, ZAVI_PP_COUNT(__VA_ARGS__))(f, __VA_ARGS__))
#define ZAVI_PP_EACH_1(f, a)                                       f a
#define ZAVI_PP_EACH_2(f, a, ...)                                  f a, ZAVI_PP_EACH_1(f, __VA_ARGS__)
#define ZAVI_PP_EACH_3(f, a, ...)                                  f a, ZAVI_PP_EACH_2(f, __VA_ARGS__)
#define ZAVI_PP_EACH_4(f, a, ...)                                  f a, ZAVI_PP_EACH_3(f, __VA_ARGS__)
#define ZAVI_PP_EACH_5(f, a, ...)                                  f a, ZAVI_PP_EACH_4(f, __VA_ARGS__)
#define ZAVI_PP_EACH_6(f, a, ...)                                  f a, ZAVI_PP_EACH_5(f, __VA_ARGS__)
#define ZAVI_PP_EACH_7(f, a, ...)                                  f a, ZAVI_PP_EACH_6(f, __VA_ARGS__)
#define ZAVI_PP_EACH_8(f, a, ...)                                  f a, ZAVI_PP_EACH_7(f, __VA_ARGS__)
#define ZAVI_PP_EACH_9(f, a, ...)                                  f a, ZAVI_PP_EACH_8(f, __VA_ARGS__)

#define ZAVI_PP_PARAM(type, name)  type name
#define ZAVI_PP_NAME(type, name)   name
#define ZAVI_PP_AUTO(type, name)   auto name
#define ZAVI_PP_CPARAM(type, name) ::ZAVI::Api::CType<type> name

#define ZAVI_API_PARAMS(...) ZAVI_PP_EACH(ZAVI_PP_PARAM, __VA_ARGS__)
#define ZAVI_API_NAMES(...)  ZAVI_PP_EACH(ZAVI_PP_NAME, __VA_ARGS__)

// The lock column.
#define ZAVI_API_LOCK_MAIN            ::ZAVI::Api::Locking::Main
#define ZAVI_API_LOCK_NONE            ::ZAVI::Api::Locking::None
#define ZAVI_API_LOCK_LEAVE           ::ZAVI::Api::Locking::LeaveBeforeCall
#define ZAVI_API_LOCK_SOUND           ::ZAVI::Api::Locking::Sound
#define ZAVI_API_LOCK_WHEN(condition) ((condition) ? ::ZAVI::Api::Locking::Main : ::ZAVI::Api::Locking::None)
#define ZAVI_API_LOCK_CLEAR(...)      (::ZAVI::Api::clearOutputs(__VA_ARGS__), ::ZAVI::Api::Locking::Main)

// The call column, as the body of a lambda over the object and the adapted arguments. The
// lambda is constrained on its body, so that a row whose internal method does not take its
// arguments stops the build at the wrapper's "every row calls an internal method" assertion.
#define ZAVI_API_BODY_SAME(method, ...) o->method(__VA_ARGS__)
#define ZAVI_API_BODY_CALL(...)         (__VA_ARGS__) ZAVI_API_IGNORE
#define ZAVI_API_BODY_OPEN(states)      !o->isOpenIn(states) ? ZAVI_RESULT(ZAVI_ERR_NOT_READY) : ZAVI_API_BODY_SAME
#define ZAVI_API_BODY_OPENCALL(states, ...)                                                                            \
    !o->isOpenIn(states) ? ZAVI_RESULT(ZAVI_ERR_NOT_READY) : (__VA_ARGS__)ZAVI_API_IGNORE
#define ZAVI_API_IGNORE(...)
#define ZAVI_API_CALL(method, call, ...)                                                                               \
    []([[maybe_unused]] auto *o __VA_OPT__(,                                                                           \
                                           ZAVI_PP_EACH(ZAVI_PP_AUTO, __VA_ARGS__))) -> ZAVI_RESULT requires requires  \
    {                                                                                                                  \
        ZAVI_API_BODY_##call(method __VA_OPT__(, ZAVI_API_NAMES(__VA_ARGS__)));                                        \
    }                                                                                                                  \
    {                                                                                                                  \
        return ZAVI_API_BODY_##call(method __VA_OPT__(, ZAVI_API_NAMES(__VA_ARGS__)));                                 \
    }

// The text column.
#define ZAVI_API_TEXT_ALL(...)   ::ZAVI::ParamText(__VA_ARGS__)
#define ZAVI_API_TEXT_NONE(...)  ::ZAVI::ParamText()
#define ZAVI_API_TEXT_ONLY(...)  ::ZAVI::ParamText(__VA_ARGS__) ZAVI_API_IGNORE
#define ZAVI_API_TEXT_QUIET(...) ::ZAVI::Api::Quiet()

// The C++ definition of one row of class Class: its entry, which the C function shares, and
// the method.
#define ZAVI_API_DEFINE_METHOD(Class, method, lock, call, text, ...)                                                   \
    static ZAVI_RESULT entry_##method(Class *self __VA_OPT__(, ZAVI_API_PARAMS(__VA_ARGS__)))                          \
    {                                                                                                                  \
        static constexpr ::ZAVI::Api::Site site = {__FILE__, __LINE__, #Class "::" #method};                           \
        return ::ZAVI::Api::run(self, ZAVI_API_LOCK_##lock, site, ZAVI_API_CALL(method, call, __VA_ARGS__), [&] {      \
            return ZAVI_API_TEXT_##text(ZAVI_API_NAMES(__VA_ARGS__));                                                  \
        } __VA_OPT__(, ZAVI_API_NAMES(__VA_ARGS__)));                                                                  \
    }                                                                                                                  \
    ZAVI_RESULT Class::method(ZAVI_API_PARAMS(__VA_ARGS__))                                                            \
    {                                                                                                                  \
        return entry_##method(this __VA_OPT__(, ZAVI_API_NAMES(__VA_ARGS__)));                                         \
    }

// The C function of one row, ZAVI_<Class>_<CName>, and its versioned alias.
#define ZAVI_API_DEFINE_C(Class, method, CName, nullPasses, ...)                                                       \
    extern "C" ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_##Class##_##CName(                                                  \
        ::ZAVI::Api::CType<::ZAVI::Class *> self __VA_OPT__(, ZAVI_PP_EACH(ZAVI_PP_CPARAM, __VA_ARGS__)))              \
    {                                                                                                                  \
        return ::ZAVI::Api::callEntry(&entry_##method, self, nullPasses __VA_OPT__(, ZAVI_API_NAMES(__VA_ARGS__)));    \
    }                                                                                                                  \
    ZAVI_VERSIONED_ALIAS(Class##_##CName)

// The rows of a table, in the source file of the class that ZAVI_API_CLASS names.
#define ZAVI_METHOD(method, CName, lock, call, text, ...)                                                              \
    ZAVI_API_ROW(ZAVI_API_CLASS, method, CName, false, lock, call, text, __VA_ARGS__)
#define ZAVI_METHOD_ANY_HANDLE(method, CName, lock, call, text, ...)                                                   \
    ZAVI_API_ROW(ZAVI_API_CLASS, method, CName, true, lock, call, text, __VA_ARGS__)
#define ZAVI_METHOD_OWN_C(method, CName, lock, call, text, ...)                                                        \
    ZAVI_API_ROW_METHOD(ZAVI_API_CLASS, method, lock, call, text, __VA_ARGS__)
#define ZAVI_API_ROW(Class, method, CName, nullPasses, lock, call, text, ...)                                          \
    ZAVI_API_DEFINE_METHOD(Class, method, lock, call, text, __VA_ARGS__)                                               \
    ZAVI_API_DEFINE_C(Class, method, CName, nullPasses, __VA_ARGS__)
#define ZAVI_API_ROW_METHOD(Class, method, lock, call, text, ...)                                                      \
    ZAVI_API_DEFINE_METHOD(Class, method, lock, call, text, __VA_ARGS__)

#endif
