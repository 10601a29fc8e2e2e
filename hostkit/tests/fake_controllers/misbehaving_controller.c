/* Stand-ins for a broken controller, one per behaviour, chosen at build time:
 * the host kit must report each of them and carry on. */
#include "host/host_io.h"

#if defined(CRASHES)
void vq_main(host_io io) {
    (void)io.now_ms();
    *(volatile int*)0 = 1;
}
#elif defined(HANGS)
void vq_main(host_io io) {
    (void)io.now_ms();
    for (volatile int spin = 0;; spin = spin + 1) {
    }
}
#elif defined(NEVER_WAITS)
/* Keeps calling the host, so no watchdog fires, but never lets time pass. */
void vq_main(host_io io) {
    for (;;) {
        (void)io.now_ms();
        io.write_analog(0, 0, 0);
    }
}
#elif defined(CALLS_UNUSED_SLOT)
void vq_main(host_io io) {
    (void)io.now_ms();
    io.unused_13();
}
#elif defined(RETURNS)
void vq_main(host_io io) { (void)io.now_ms(); }
#elif defined(NO_ENTRY)
int not_the_entry(void) { return 0; }
#else
#error "choose a behaviour"
#endif
