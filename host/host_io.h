/*
 * The contract between vq and the program that hosts it.
 *
 * A host fills a host_io table with its device operations and calls vq_main
 * once, on a thread it gives to the controller. vq_main never returns: the
 * controller runs its cycle for as long as the library stays loaded. Every
 * operation is called on that one thread, one call at a time.
 *
 * The controller owns that thread's floating-point environment from vq_main
 * on: it sets the defaults (round to nearest, every exception masked) before
 * its first host call, and every slot must leave the environment as it found
 * it. Nothing else of the host's settings reaches it: it reads no locale and
 * no environment variable.
 *
 * This header is valid C and C++ and is all a host author needs. It is the one
 * statement of what the controller passes to each slot and relies on.
 */
#ifndef VQ_HOST_IO_H
#define VQ_HOST_IO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A slot the controller copies but never calls. */
typedef void (*host_io_unused_slot)(void);

/*
 * The 19 host operation slots, in slot order. Every slot the controller calls
 * must hold a working operation for the whole run; none is tested for NULL.
 * Results of write_pin, write_analog, put_byte_a, put_byte_b, wait_ms and
 * wait_short are ignored.
 */
typedef struct host_io {
    /* 0: drive a digital pin. Port 0 pin 1 is the unlocked lamp, port 0 pin 2
     * the locked lamp; level is 0 or 1. Both lamps are written every cycle. */
    void (*write_pin)(int32_t port, int32_t pin, uint8_t level);

    /* 1: sample a digital pin. Port 0 pin 0 is the lock button, read once a
     * cycle as a level: any nonzero result means pressed. */
    uint8_t (*read_pin)(int32_t port, int32_t pin);

    /* 2: sample an analog input, full scale 4095. Port 0 channel 0 is the
     * throttle, port 0 channel 1 the battery; each is read once a cycle. */
    uint32_t (*read_analog)(int32_t port, int32_t channel);

    /* 3: set an analog output, full scale 4095. Port 0 channel 0 is the
     * motor, written once a cycle with a value of at most 4095. */
    void (*write_analog)(int32_t port, int32_t channel, uint32_t value);

    /* 4 */
    host_io_unused_slot unused_4;

    /* 5: send one byte on link A. Channel 0 is the alert line, which carries
     * "Battery low" once; every byte is followed by wait_short(10). */
    void (*put_byte_a)(int32_t channel, uint8_t byte);

    /* 6: receive one byte on link B. Channel 1 is the position receiver: after
     * put_byte_b(1, 0xFF) the next sixteen calls must return its reply, one
     * byte a call, with no pause or availability test in between. */
    uint8_t (*get_byte_b)(int32_t channel);

    /* 7: send one byte on link B. Channel 0 is the character display (every
     * byte followed by wait_short(10)); channel 1 takes the position request
     * 0xFF, sent with no wait after it. */
    void (*put_byte_b)(int32_t channel, uint8_t byte);

    /* 8, 9 */
    host_io_unused_slot unused_8;
    host_io_unused_slot unused_9;

    /* 10: milliseconds from any origin, wrapping modulo 2^32. Read at the
     * start of every cycle, and once more in a cycle that posts a refusal. */
    uint32_t (*now_ms)(void);

    /* 11 to 14 */
    host_io_unused_slot unused_11;
    host_io_unused_slot unused_12;
    host_io_unused_slot unused_13;
    host_io_unused_slot unused_14;

    /* 15: return after count milliseconds. Called with 500 and 1500 during
     * the start-up splash only. */
    void (*wait_ms)(uint32_t count);

    /* 16: a short pause of count host-defined units; always called with 10,
     * after every byte sent to the display or the alert line and at the end
     * of every cycle. It paces the whole controller. */
    void (*wait_short)(uint32_t count);

    /* 17, 18 */
    host_io_unused_slot unused_17;
    host_io_unused_slot unused_18;
} host_io;

#define HOST_IO_SLOT_COUNT 19

#ifdef __cplusplus
static_assert(sizeof(host_io) == HOST_IO_SLOT_COUNT * sizeof(void (*)(void)),
              "host_io must be exactly 19 function-pointer slots");
#else
_Static_assert(sizeof(host_io) == HOST_IO_SLOT_COUNT * sizeof(void (*)(void)),
               "host_io must be exactly 19 function-pointer slots");
#endif

/*
 * Start the controller. The table travels by value and is copied whole before
 * the first host call. Call once per load of the library; never returns.
 */
void vq_main(host_io io);

#ifdef __cplusplus
}
#endif

#endif /* VQ_HOST_IO_H */
