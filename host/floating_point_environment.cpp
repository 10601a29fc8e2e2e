#include "host/floating_point_environment.h"

#include <cstdint>

#if !defined(__x86_64__)
#include <cfenv>
#endif

void set_default_floating_point_environment() {
#if defined(__x86_64__)
    // Written directly, so the library needs no maths library for fesetenv:
    // the x87 unit's control word and SSE's control and status register.
    const uint16_t x87_control = 0x037F;   // round to nearest, extended precision, all masked
    const uint32_t sse_control = 0x1F80;   // round to nearest, all masked, no flush to zero
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(x87_control));
    __asm__ volatile("ldmxcsr %0" : : "m"(sse_control));
#else
    (void)std::fesetenv(FE_DFL_ENV);
#endif
}
