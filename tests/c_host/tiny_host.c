/* A host written in plain C against <vq/host_io.h> alone, as installed by
 * libvq-dev: it links libvq, runs the controller for a few cycles and checks
 * what the lamps and the display were given. Exits 0 when everything is as expected. */
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include <vq/host_io.h>

/* Gives the controller a small fixed world through callbacks and keeps what it writes in
   file-level variables, which main checks at the end. now_ms sets the pace: each call opens a
   cycle, and the one after the last jumps back into main, which is how the run ends. */
enum { CYCLES = 5 };

static jmp_buf controller_done;
static int cycles_begun;
/* Neither level, so a lamp that is never written fails the final check. */
static int locked_lamp = -1;
static int unlocked_lamp = -1;
static char display[64];
static size_t display_length;
static int display_bytes;

static void write_pin(int32_t port, int32_t pin, uint8_t level) {
    if (port == 0 && pin == 1) unlocked_lamp = level;
    if (port == 0 && pin == 2) locked_lamp = level;
}
/* High in cycle 3 alone, which makes a single press. */
static uint8_t read_pin(int32_t port, int32_t pin) { return (uint8_t)(port == 0 && pin == 0 && cycles_begun == 3); }
static uint32_t read_analog(int32_t port, int32_t channel) { return (port == 0 && channel == 1) ? 4095u : 0u; }
static void write_analog(int32_t port, int32_t channel, uint32_t value) { (void)port; (void)channel; (void)value; }
static void put_byte_a(int32_t channel, uint8_t byte) { (void)channel; (void)byte; }
static uint8_t get_byte_b(int32_t channel) { (void)channel; return 0; }
static void put_byte_b(int32_t channel, uint8_t byte) {
    /* Kept between calls: 0xFE announces a command, and the byte after it is consumed here, not
       shown. */
    static int after_command;
    if (channel != 0) return;
    ++display_bytes;
    if (after_command) {
        after_command = 0;
        if (byte == 0x01) display_length = 0;
    } else if (byte == 0xFE) {
        after_command = 1;
    } else if (display_length + 1 < sizeof display) {
        display[display_length++] = (char)byte;
        display[display_length] = '\0';
    }
}
static uint32_t now_ms(void) {
    /* With CYCLES at 5, the sixth call leaves. */
    if (++cycles_begun > CYCLES) longjmp(controller_done, 1);
    return 1000u + 30u * (uint32_t)cycles_begun;
}
static void wait_ms(uint32_t count) { (void)count; }
static void wait_short(uint32_t count) { (void)count; }

int main(void) {
    host_io io;
    memset(&io, 0, sizeof io);
    io.write_pin = write_pin;
    io.read_pin = read_pin;
    io.read_analog = read_analog;
    io.write_analog = write_analog;
    io.put_byte_a = put_byte_a;
    io.get_byte_b = get_byte_b;
    io.put_byte_b = put_byte_b;
    io.now_ms = now_ms;
    io.wait_ms = wait_ms;
    io.wait_short = wait_short;
    /* setjmp returns 0 at first and 1 after the jump, which skips this block. */
    if (setjmp(controller_done) == 0) {
        vq_main(io);
        fprintf(stderr, "vq_main returned\n");
        return 1;
    }
    printf("after %d cycles: unlocked lamp %d, locked lamp %d, display \"%s\"\n", CYCLES, unlocked_lamp, locked_lamp,
           display);
    if (unlocked_lamp != 1 || locked_lamp != 0) return 1;
    if (strcmp(display, "Speed: 0.0\r\nBattery: 100.0%") != 0) return 1;
    return display_bytes > 0 ? 0 : 1;
}
