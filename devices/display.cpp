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
constexpr uint32_t DASHBOARD_MAX =
    sizeof SPEED_LABEL - 1 + TENTHS_TEXT_MAX + sizeof BATTERY_LABEL - 1 + TENTHS_TEXT_MAX + sizeof PERCENT_SIGN - 1;

// Copies the characters of `piece` to just before `end`; returns where they
// begin. They are written through a pointer made from `end`, which cppcheck
// does not follow.
template <uint32_t Size>
char* prepend(char* end, const char (&piece)[Size]) {  // cppcheck-suppress constParameter
    char* start = end - (Size - 1);
    memcpy(start, piece, Size - 1);
    return start;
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
    // Written backwards from its end, so every piece is put in place once;
    // the longest text fits, and only its first 33 characters are sent.
    // Filled through the pointers below, which cppcheck does not follow.
    char text[DASHBOARD_MAX];  // cppcheck-suppress unassignedVariable
    char* start = prepend(text + DASHBOARD_MAX, PERCENT_SIGN);
    start = format_tenths_before(start, battery_pct);
    start = prepend(start, BATTERY_LABEL);
    start = format_tenths_before(start, speed);
    start = prepend(start, SPEED_LABEL);
    const auto length = static_cast<uint32_t>(text + DASHBOARD_MAX - start);
    show_bytes(start, length < TEXT_MAX ? length : TEXT_MAX);
}
