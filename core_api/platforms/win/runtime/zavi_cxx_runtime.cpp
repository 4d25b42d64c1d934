// zavi_cxx_runtime.cpp: the two entry points of a C++ run-time that compiled code refers to, for
// the DLL that links without one. A class with a virtual destructor gets a deleting destructor,
// which calls operator delete, and an abstract class a table slot for a pure virtual call. The
// library frees every object to its pool and never calls a pure function: neither is reached.
#include <cstddef>
#include <new>

extern "C" void __cxa_pure_virtual() { __builtin_trap(); }

void operator delete(void *) noexcept { __builtin_trap(); }
void operator delete(void *, std::size_t) noexcept { __builtin_trap(); }
