// zavi_export.h: the versioned second name of every exported C function.
#ifndef ZAVI_EXPORT_H
#define ZAVI_EXPORT_H

#include "zavi_common.h"

// The alias takes its target's attributes where the compiler can copy them, so that it never
// promises less than the entry does.
#if defined(__has_attribute)
#if __has_attribute(copy)
#define ZAVI_ALIAS_ATTRIBUTES(name) __attribute__((alias(#name), copy(name)))
#endif
#endif
#ifndef ZAVI_ALIAS_ATTRIBUTES
#define ZAVI_ALIAS_ATTRIBUTES(name) __attribute__((alias(#name)))
#endif

// Exports ZAVI5_<rest> as a second name of the entry ZAVI_<rest>, which this source file
// defines. Both names are the same code, so the two always answer alike.
#define ZAVI_VERSIONED_ALIAS(rest)                                                                                     \
    extern "C" ZAVI_API decltype(ZAVI_##rest) ZAVI5_##rest ZAVI_ALIAS_ATTRIBUTES(ZAVI_##rest);

#endif
