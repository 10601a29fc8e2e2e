/* Counts the heap calls of a whole process, for LD_PRELOAD. At exit it writes
 * "allocations N", "frees N" and "bytes N" lines to the file named by
 * VQ_ALLOCATION_COUNTS, or to standard error. Comparing a short run with a
 * long one gives the allocations per cycle of the steady state. */
#include <stdatomic.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* pointer, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);
extern void __libc_free(void* pointer);

static atomic_ullong allocations;
static atomic_ullong frees;
static atomic_ullong bytes;

static void count_allocation(size_t size) {
    atomic_fetch_add_explicit(&allocations, 1, memory_order_relaxed);
    atomic_fetch_add_explicit(&bytes, size, memory_order_relaxed);
}

void* malloc(size_t size) {
    count_allocation(size);
    return __libc_malloc(size);
}

/* The parameters are named as the C library's own declarations name them. */
void* calloc(size_t nmemb, size_t size) {
    count_allocation(nmemb * size);
    return __libc_calloc(nmemb, size);
}

void* realloc(void* ptr, size_t size) {
    count_allocation(size);
    return __libc_realloc(ptr, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
    count_allocation(size);
    return __libc_memalign(alignment, size);
}

void* memalign(size_t alignment, size_t size) {
    count_allocation(size);
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** memptr, size_t alignment, size_t size) {
    count_allocation(size);
    void* pointer = __libc_memalign(alignment, size);
    if (pointer == NULL) {
        return 12; /* ENOMEM */
    }
    *memptr = pointer;
    return 0;
}

void free(void* ptr) {
    if (ptr != NULL) {
        atomic_fetch_add_explicit(&frees, 1, memory_order_relaxed);
    }
    __libc_free(ptr);
}

__attribute__((destructor)) static void report_counts(void) {
    const char* path = getenv("VQ_ALLOCATION_COUNTS");
    FILE* out = path != NULL && *path != '\0' ? fopen(path, "w") : stderr;
    if (out == NULL) {
        return;
    }
    int failed = fprintf(out, "allocations %llu\nfrees %llu\nbytes %llu\n", atomic_load(&allocations),
                         atomic_load(&frees), atomic_load(&bytes)) < 0;
    if (out != stderr) {
        failed |= fclose(out) != 0;
    }
    if (failed && out != stderr) {
        /* Nothing else can be told at exit: a missing count must not pass for a figure. */
        (void)fprintf(stderr, "counting_allocator: cannot write %s\n", path);
    }
}
