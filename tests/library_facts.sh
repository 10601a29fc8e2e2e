#!/usr/bin/env bash
# Facts about the built controller library that a host relies on.
# Usage: library_facts.sh LIBRARY [--sanitized]
# A failing nm or readelf fails the script: every fact is read from their
# output, so an empty output must never pass a check vacuously.
set -euo pipefail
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
# The lines of standard input that match the extended pattern, none being no error.
matching() { grep -E "$@" || [ $? -eq 1 ]; }

defined=$(nm -D --defined-only "$lib")
undefined=$(nm -D --undefined-only "$lib")
dynamic=$(readelf -d "$lib")

exports=$(awk '$2 ~ /^[TDBRVW]$/ {print $3}' <<<"$defined" | sed 's/@.*//' | sort | tr '\n' ' ')
check "exports vq_main alone" "vq_main " "$exports"
check "SONAME is versioned" "libvq.so.1" "$(sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p' <<<"$dynamic")"
check "vq_main carries the version node" "1" "$(matching ' vq_main@@VQ_1$' <<<"$defined" | wc -l)"

imports=$(awk '{print $NF}' <<<"$undefined" | sed 's/@.*//')
allocator=$(matching -x 'malloc|calloc|realloc|free|aligned_alloc|posix_memalign|memalign|valloc|_Znwm|_Znam|_ZdlPv|_ZdaPv|_ZdlPvm|__cxa_allocate_exception|__cxa_throw|__gxx_personality_v0|_Unwind_Resume' <<<"$imports" | tr '\n' ' ')
if [ "$sanitized" != "--sanitized" ]; then
    needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic" | tr '\n' ' ')
    check "needs only the C library" "libc.so.6 " "$needed"
    check "imports no allocator, C++ runtime or unwinder" "" "$allocator"
fi

[ "$failures" -eq 0 ]
