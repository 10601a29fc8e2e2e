#!/usr/bin/env bash
# Facts about the built controller library that a host relies on.
# Usage: library_facts.sh LIBRARY [--sanitized]
set -u
lib=$1
sanitized=${2:-}
failures=0
check() {  # check NAME EXPECTED ACTUAL
    if [ "$2" = "$3" ]; then
        echo "ok: $1"
    else
        echo "FAIL: $1: expected '$2', got '$3'"
        failures=$((failures + 1))
    fi
}

exports=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sed 's/@.*//' | sort | tr '\n' ' ')
check "exports vq_main alone" "vq_main " "$exports"
check "SONAME is versioned" "libvq.so.1" "$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')"
check "vq_main carries the version node" "1" "$(nm -D --defined-only "$lib" | grep -c ' vq_main@@VQ_1$')"

imports=$(nm -D --undefined-only "$lib" | awk '{print $NF}' | sed 's/@.*//')
allocator=$(echo "$imports" | grep -E -x 'malloc|calloc|realloc|free|aligned_alloc|posix_memalign|memalign|valloc|_Znwm|_Znam|_ZdlPv|_ZdaPv|_ZdlPvm|__cxa_allocate_exception|__cxa_throw|__gxx_personality_v0|_Unwind_Resume' | tr '\n' ' ')
if [ "$sanitized" != "--sanitized" ]; then
    needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
    check "needs only the C library" "libc.so.6 " "$needed"
    check "imports no allocator, C++ runtime or unwinder" "" "$allocator"
fi

[ "$failures" -eq 0 ]
