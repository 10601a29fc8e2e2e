// What a board file says: which Linux device stands behind each of the
// controller's pins, channels and links, and how vq-board keeps time and
// watches the controller. Every field holds its default until the file
// says otherwise; the reader has checked every range.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vqboard {

// A digital line: the lock button (input) or a lamp (output).
struct gpio_line_config {
    enum class backend_kind : uint8_t { gpiod, sysfs };
    backend_kind backend = backend_kind::gpiod;
    std::string chip;          // gpiod: "gpiochip0", "/dev/gpiochip0" or a chip label
    uint32_t line = 0;         // gpiod: the line offset on the chip
    std::string path;          // sysfs: the line's directory, holding `value`
    bool active_low = false;   // the line reads 0 / is driven 0 when active
};

// An ADC channel through IIO sysfs, read as in_voltageN_raw.
struct adc_channel_config {
    std::string device;        // e.g. "/sys/bus/iio/devices/iio:device0"
    uint32_t channel = 0;      // N of in_voltageN_raw
    bool scale = false;        // multiply by in_voltageN_scale (or in_voltage_scale): millivolts
    double range_low = 0.0;    // reading (raw or mV) that maps to count 0
    double range_high = 4095.0;  // reading that maps to count 4095
};

struct motor_config {
    enum class backend_kind : uint8_t { pwm, dac };
    backend_kind backend = backend_kind::pwm;
    std::string chip;          // pwm: e.g. "/sys/class/pwm/pwmchip0"
    uint32_t channel = 0;      // pwm: pwmN under the chip; dac: N of out_voltageN_raw
    uint64_t period_ns = 50000;  // pwm: 20 kHz
    std::string device;        // dac: the IIO device directory
    double range_low = 0.0;    // dac: raw value for motor 0
    double range_high = 4095.0;  // dac: raw value for motor 4095
};

// A byte link: the display, the alert line, a serial position receiver.
struct serial_link_config {
    enum class backend_kind : uint8_t { tty, fifo };
    backend_kind backend = backend_kind::tty;
    std::string path;          // the tty device or the FIFO
    uint32_t baud = 19200;
};

struct position_config {
    enum class backend_kind : uint8_t { gpsd, serial };
    backend_kind backend = backend_kind::gpsd;
    std::string host = "127.0.0.1";  // gpsd
    uint32_t port = 2947;            // gpsd
    serial_link_config serial;       // serial: a receiver speaking the 16-byte reply itself
    uint32_t reply_timeout_ms = 50;  // serial: how long a reply may take
    uint32_t max_age_ms = 1500;      // a fix older than this is lost
    uint32_t hold_ms = 3000;         // once lost, the last good fix is still given this long, then NaN
    bool stop_without_fix = true;    // while the controller gets NaN, the throttle reads 0
};

struct timing_config {
    double wait_short_us = 100.0;               // the unit of wait_short
    std::optional<uint32_t> clock_start_ms;     // the clock's first reading; unset: CLOCK_MONOTONIC ms
    uint32_t hang_ms = 100;                     // no host call for this long: fail-safe
    uint32_t overrun_ms = 50;                   // a cycle longer than this counts as an overrun
    int realtime_priority = 0;                  // SCHED_FIFO priority 1..99; 0 leaves the scheduler alone
    bool lock_memory = false;                   // mlockall before the controller starts
    std::vector<int> cpus;                      // CPU affinity; empty leaves it alone
};

struct watchdog_config {
    std::string device;          // e.g. "/dev/watchdog"; empty: none
    bool systemd = true;         // sd_notify READY and WATCHDOG when run by systemd
};

struct board_config {
    std::string file;            // where it was read from, for messages
    std::string library;         // the controller library; empty: the default
    gpio_line_config button;
    gpio_line_config unlocked_lamp;
    gpio_line_config locked_lamp;
    adc_channel_config throttle;
    adc_channel_config battery;
    motor_config motor;
    serial_link_config display;
    serial_link_config alert;
    position_config position;
    timing_config timing;
    watchdog_config watchdog;
};

}  // namespace vqboard
