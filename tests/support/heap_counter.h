// Counts heap calls (malloc, calloc, realloc, free) made on a thread while it
// asks to be counted. Linking this in interposes the allocator for the whole
// program, so it does not mix with the sanitizers' own.
#pragma once

#include <cstddef>

namespace heap_counter {

// Both are the calling thread's own.
extern thread_local bool counting;
extern thread_local size_t calls;

}  // namespace heap_counter
