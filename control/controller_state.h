// Everything the controller remembers between cycles: one record, one
// instance for the life of the loaded library, never reset.
#ifndef VQ_CONTROLLER_STATE_H
#define VQ_CONTROLLER_STATE_H

#include <cstdint>

#include "control/ride_clock.h"
#include "devices/display.h"
#include "devices/position.h"

enum zone_number : int32_t {
    ZONE_NONE = 0,           // outside every zone; limit 10.0
    ZONE_NO_DRIVE = 1,       // limit 0.0, target forced to 0.0
    ZONE_NO_PARKING = 2,     // locking refused; limit 10.0
    ZONE_REDUCED_SPEED = 3,  // limit 4.0
};

struct controller_state {
    double battery_pct;               // charge in percent, stored each cycle; 100.0 until the first
    uint8_t locked;                   // nonzero: locked; the vehicle starts locked
    double speed_limit;               // limit of the current zone, in display units
    double speed;                     // ramped speed command, in display units; 10.0 is full motor output
    int32_t zone;                     // zone_number of the current position
    position current_position;        // last fix; (0, 0) before the first
    uint8_t clock_started;            // nonzero once a cycle has read the clock
    uint32_t clock_reading_ms;        // host clock read at the start of the latest cycle
    ride_ms ride_clock_ms;            // ride clock of that reading (control/ride_clock.h)
    ride_ms last_press_ms;            // ride clock at the last accepted press; 0 = none yet
    uint8_t message_active;           // nonzero: the display shows `message`
    ride_ms message_ms;               // ride clock of the reading taken when the message was posted
    char message[TEXT_BUFFER_SIZE];   // refusal text, always terminated
    uint8_t battery_alert_sent;       // nonzero: "Battery low" has gone out
};

extern controller_state state;

#endif
