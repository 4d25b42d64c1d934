/* zavi.h: the C interface of the ZAVI audio engine. Every function returns a ZAVI_RESULT; each
   is also exported under the prefix ZAVI5_. */
#ifndef ZAVI_H
#define ZAVI_H

#include "zavi_common.h"
#include "zavi_errors.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ======== Memory, debugging, files and threads ======== */



/* ======== System ======== */



/* ======== Sound and SoundGroup ======== */



/* ======== Channel, ChannelGroup, Geometry and Reverb3D ======== */



/* ======== DSP and DSPConnection ======== */



#ifdef __cplusplus
}
#endif

#endif /* ZAVI_H */
