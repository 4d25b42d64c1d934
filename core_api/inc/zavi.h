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

/* Replaces the global pool's allocator before any system exists: either one block of memory that
   the library manages itself (poolmem and poollen), or the host's three callbacks (all null for
   the defaults). memtypeflags masks the memory types that the callbacks receive. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Memory_Initialize(void *poolmem, int poollen, ZAVI_MEMORY_ALLOC_CALLBACK useralloc,
                                                    ZAVI_MEMORY_REALLOC_CALLBACK userrealloc,
                                                    ZAVI_MEMORY_FREE_CALLBACK userfree, ZAVI_MEMORY_TYPE memtypeflags);
/* The bytes the global pool has handed out now, and at most so far. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Memory_GetStats(int *currentalloced, int *maxalloced, ZAVI_BOOL blocking);
/* Chooses the log levels and where log lines go: the debugger output, the file filename, or the
   host's callback. ZAVI_DEBUG_LOG implies ZAVI_DEBUG_WARNING, which implies ZAVI_DEBUG_ERROR. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Debug_Initialize(ZAVI_DEBUG_FLAGS flags, ZAVI_DEBUG_MODE mode,
                                                   ZAVI_DEBUG_CALLBACK callback, const char *filename);
/* While busy is non-zero (set and cleared on one thread), the library's own threads stay off the disk. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_File_SetDiskBusy(int busy);
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_File_GetDiskBusy(int *busy);
/* Sets the affinity, priority and stack size of threads of one type started from now on. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Thread_SetAttributes(ZAVI_THREAD_TYPE type, ZAVI_THREAD_AFFINITY affinity,
                                                       ZAVI_THREAD_PRIORITY priority, ZAVI_THREAD_STACK_SIZE stacksize);



/* ======== System ======== */



/* ======== Sound and SoundGroup ======== */



/* ======== Channel, ChannelGroup, Geometry and Reverb3D ======== */



/* ======== DSP and DSPConnection ======== */



#ifdef __cplusplus
}
#endif

#endif /* ZAVI_H */
