/*
 * Defines the C allocation functions so that each adds to the calling thread's count when asked,
 * then forwards to glibc's __libc_ functions, since calling malloc from here would recurse.
 */
#include "heap_counter.h"

extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* pointer, size_t size);
extern "C" void __libc_free(void* pointer);

namespace heap_counter {
thread_local bool counting = false;
thread_local size_t calls = 0;
}  // namespace heap_counter

using heap_counter::calls;
using heap_counter::counting;

extern "C" void* malloc(size_t size) {
    calls += counting ? 1 : 0;
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
    calls += counting ? 1 : 0;
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* pointer, size_t size) {
    calls += counting ? 1 : 0;
    return __libc_realloc(pointer, size);
}
extern "C" void free(void* pointer) {
    // free(nullptr) releases nothing, so it is left uncounted but still forwarded.
    calls += (counting && pointer != nullptr) ? 1 : 0;
    __libc_free(pointer);
}
