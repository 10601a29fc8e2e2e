// The two-line character display on link B channel 0.
//
// Wire format, controller to display (every byte followed by wait_short(10)):
//   0xFE 0x01      clear the display and home the cursor
//   any other byte one character; lines are separated by CR LF (0x0D 0x0A)
#ifndef VQ_DISPLAY_H
#define VQ_DISPLAY_H

#include <cstdint>

constexpr int32_t DISPLAY_CHANNEL = 0;
constexpr uint32_t TEXT_BUFFER_SIZE = 34;  // a text for the display: 33 characters and the terminator

// Sends the clear command.
void display_clear();
// Clears, then sends the characters of `text` without its terminator.
void display_show(const char* text);
// The start-up splash: "Starting up" with a growing row of dots, ending cleared.
void show_startup();
// Clears, then sends "Speed: S\r\nBattery: B%" with each value to one decimal,
// the whole cut after 33 characters.
void show_dashboard(double speed, double battery_pct);

#endif
