// zavi_layout.h: the check that a public record keeps its stated layout. The records cross the
// interface to hosts and plug-ins built apart from the library, so drift must stop the build.
#ifndef ZAVI_LAYOUT_H
#define ZAVI_LAYOUT_H

#include <cstddef>

#define ZAVI_LAYOUT(type, field, offset) static_assert(offsetof(type, field) == (offset), #type "." #field)

static_assert(sizeof(void *) == 8, "the public layouts are stated for 64-bit targets");

#endif // ZAVI_LAYOUT_H
