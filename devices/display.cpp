#include "devices/display.h"

#include <cstring>

#include "devices/decimal_text.h"
#include "host/byte_links.h"
#include "host/host_calls.h"

namespace {

constexpr uint8_t CLEAR_COMMAND[] = {0xFE, 0x01};

constexpr uint32_t SPLASH_STEP_MS = 500;
constexpr uint32_t SPLASH_FINAL_MS = 1500;

constexpr const char* SPLASH_TEXTS[] = {"Starting up", "Starting up.", "Starting up..", "Starting up..."};

// The dashboard, "Speed: %3.1f\r\nBattery: %3.1f%%" in printf's terms.
constexpr char SPEED_LABEL[] = "Speed: ";
constexpr char BATTERY_LABEL[] = "\r\nBattery: ";
constexpr char PERCENT_SIGN[] = "%";

constexpr uint32_t TEXT_MAX = TEXT_BUFFER_SIZE - 1;  // characters a text keeps

// Up to `count` characters of `piece` after the `length` already in `text`,
// never past TEXT_MAX: the dashboard is cut after 33 characters, losing its end.
uint32_t append(char* text, uint32_t length, const char* piece, uint32_t count) {
    const uint32_t room = TEXT_MAX - length;
    const uint32_t kept = count < room ? count : room;
    memcpy(text + length, piece, kept);
    return length + kept;
}

uint32_t append_tenths(char* text, uint32_t length, double value) {
    char number[TENTHS_TEXT_MAX];
    return append(text, length, number, format_tenths(value, number));
}

void show_bytes(const char* text, uint32_t length) {
    display_clear();
    send_bytes_b(DISPLAY_CHANNEL, reinterpret_cast<const uint8_t*>(text), length);
}

}  // namespace

void display_clear() { send_bytes_b(DISPLAY_CHANNEL, CLEAR_COMMAND, sizeof CLEAR_COMMAND); }

void display_show(const char* text) {
    // Texts live in 34-byte buffers, so the length always fits 32 bits.
    show_bytes(text, static_cast<uint32_t>(strlen(text)));
}

void show_startup() {
    display_show(SPLASH_TEXTS[0]);
    for (uint32_t i = 1; i < sizeof SPLASH_TEXTS / sizeof SPLASH_TEXTS[0]; ++i) {
        wait_ms(SPLASH_STEP_MS);
        display_clear();
        display_show(SPLASH_TEXTS[i]);
    }
    wait_ms(SPLASH_FINAL_MS);
    display_clear();
}

void show_dashboard(double speed, double battery_pct) {
    char text[TEXT_MAX];
    uint32_t length = append(text, 0, SPEED_LABEL, sizeof SPEED_LABEL - 1);
    length = append_tenths(text, length, speed);
    length = append(text, length, BATTERY_LABEL, sizeof BATTERY_LABEL - 1);
    length = append_tenths(text, length, battery_pct);
    length = append(text, length, PERCENT_SIGN, sizeof PERCENT_SIGN - 1);
    show_bytes(text, length);
}
