// zavi.hpp: the C++ interface of the ZAVI audio engine. The classes are handles: a host never
// creates or deletes them, it receives them from the system and releases them with release().
#ifndef ZAVI_HPP
#define ZAVI_HPP

#include "zavi_common.h"
#include "zavi_errors.h"

namespace ZAVI
{
class System;
class Sound;
class SoundGroup;
class ChannelControl;
class Channel;
class ChannelGroup;
class DSP;
class DSPConnection;
class Geometry;
class Reverb3D;

// ======== Free functions ========



// ======== System ========



// ======== Sound and SoundGroup ========



// ======== ChannelControl, Channel, ChannelGroup, Geometry and Reverb3D ========



// ======== DSP and DSPConnection ========



} // namespace ZAVI

#endif // ZAVI_HPP
