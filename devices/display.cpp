#include "devices/display.h"

#include <cstdio>
#include <cstring>

#include "control/controller_state.h"
#include "host/byte_links.h"
#include "host/host_calls.h"

namespace {

constexpr uint8_t CLEAR_COMMAND[] = {0xFE, 0x01};

constexpr uint32_t SPLASH_STEP_MS = 500;
constexpr uint32_t SPLASH_FINAL_MS = 1500;

constexpr const char* SPLASH_TEXTS[] = {"Starting up", "Starting up.", "Starting up..", "Starting up..."};

// Each value at least three characters wide with one decimal; %% is one '%'.
constexpr const char DASHBOARD_FORMAT[] = "Speed: %3.1f\r\nBattery: %3.1f%%";

}  // namespace

void display_clear() { send_bytes_b(DISPLAY_CHANNEL, CLEAR_COMMAND, sizeof CLEAR_COMMAND); }

void display_show(const char* text) {
    display_clear();
    // Texts live in 34-byte buffers, so the length always fits 32 bits.
    send_bytes_b(DISPLAY_CHANNEL, reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(strlen(text)));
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

void refresh_display() {
    if (state.message_active != 0) {
        display_show(state.message);
        return;
    }
    char dashboard[TEXT_BUFFER_SIZE];
    // A text longer than the buffer is cut after 33 characters, by design.
    (void)snprintf(dashboard, sizeof dashboard, DASHBOARD_FORMAT, state.speed, state.battery_pct);
    display_show(dashboard);
}
