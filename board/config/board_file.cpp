/*
 * Turns the text of a board file into a filled board_config, or ends with an error at the first
 * mistake it meets. Both public readers end up in read_document, which takes the sections in a
 * fixed order and hands each table to the reader for that kind of device. Those readers write
 * straight into the config, whose existing values serve as the defaults. The chosen backend
 * decides which keys are asked for, and leftover keys are checked only after a section has been
 * read, so a new key has to be fetched through the section's table_reader before that check.
 */
#include "board/config/board_file.h"

#include <fmt/format.h>

#include <cmath>
#include <functional>

#include "hostkit/toml_table_reader.h"

namespace vqboard {

namespace {

using hostkit::number_row;
using hostkit::reporter;
using hostkit::table_reader;

const toml::source_region FILE_START{{1, 1}, {1, 1}, nullptr};

// `what` completes the sentence in the message, as in "[motor] needs 'device', the IIO device
// directory of the DAC". A missing key is reported at the table's position, an empty value at the
// value itself.
std::string required_text(table_reader& table, std::string_view key, std::string_view what) {
    if (!table.has(key)) {
        table.report().fail(table.table().source(), fmt::format("{} needs '{}', {}", table.where(), key, what));
    }
    std::string value = table.text(key, "");
    if (value.empty()) {
        table.report().fail(*table.find(key), fmt::format("'{}' in {} must not be empty", key, table.where()));
    }
    return value;
}

// The cast loses nothing once the value is held to low..high, because both bounds are themselves
// uint32_t.
uint32_t unsigned_integer(table_reader& table, std::string_view key, uint32_t fallback, uint32_t low, uint32_t high) {
    return static_cast<uint32_t>(table.integer(key, fallback, low, high));
}

// `range = [low, high]`: the two readings that map to the ends of the scale.
void read_range(table_reader& table, double& low, double& high) {
    // Without a `range` the caller's values stay, which for a fresh config means 0 and 4095.
    const toml::node* node = table.find("range");
    if (node == nullptr) {
        return;
    }
    const std::string where = fmt::format("{}.range", table.where());
    const std::vector<double> row = number_row(table.report(), *node, 2, "[low, high]", where);
    // Equal ends leave no span to map onto the scale. A falling range such as [3000, 1000] passes,
    // and makes the higher reading the low end.
    if (row[0] == row[1]) {
        table.report().fail(*node, fmt::format("{} must span some readings: low and high are both {:g}", where, row[0]));
    }
    low = row[0];
    high = row[1];
}

void read_gpio(table_reader& table, gpio_line_config& line) {
    using kind = gpio_line_config::backend_kind;
    // The backend comes first because it selects the keys that follow; without the key it is
    // gpiod.
    line.backend = table.choice("backend", kind::gpiod, {{"gpiod", kind::gpiod}, {"sysfs", kind::sysfs}});
    if (line.backend == kind::gpiod) {
        line.chip = required_text(table, "chip", "the GPIO chip (\"gpiochip0\", a path or a label)");
        if (!table.has("line")) {
            table.report().fail(table.table().source(), fmt::format("{} needs 'line', the line offset on the chip",
                                                                    table.where()));
        }
        line.line = unsigned_integer(table, "line", 0, 0, 65535);
    } else {
        line.path = required_text(table, "path", "the line's directory holding its 'value' file");
    }
    line.active_low = table.boolean("active_low", line.active_low);
}

void read_adc(table_reader& table, adc_channel_config& adc) {
    adc.device = required_text(table, "device", "the IIO device directory");
    adc.channel = unsigned_integer(table, "channel", adc.channel, 0, 255);
    adc.scale = table.boolean("scale", adc.scale);
    read_range(table, adc.range_low, adc.range_high);
}

void read_motor(table_reader& table, motor_config& motor) {
    using kind = motor_config::backend_kind;
    motor.backend = table.choice("backend", kind::pwm, {{"pwm", kind::pwm}, {"dac", kind::dac}});
    // Both backends use `channel`, so it is read before they part ways.
    motor.channel = unsigned_integer(table, "channel", motor.channel, 0, 255);
    if (motor.backend == kind::pwm) {
        motor.chip = required_text(table, "chip", "the PWM chip directory (\"/sys/class/pwm/pwmchip0\")");
        // 1 kHz to 1 MHz: slower whines and jerks, faster is beyond the motor drivers this suits.
        motor.period_ns = static_cast<uint64_t>(table.integer("period_ns", static_cast<int64_t>(motor.period_ns),
                                                              1000, 1000000));
    } else {
        motor.device = required_text(table, "device", "the IIO device directory of the DAC");
        read_range(table, motor.range_low, motor.range_high);
        // The defaults are 0 and 4095, so a negative end can only have come from a `range` in the
        // file. That is why the result of find can be dereferenced here.
        if (motor.range_low < 0.0 || motor.range_high < 0.0) {
            table.report().fail(*table.find("range"), fmt::format("{}.range must hold raw DAC values, not below 0",
                                                                  table.where()));
        }
    }
}

// The list serves both the check and the error text in read_baud, so a rate added here is accepted
// and named in the message together.
constexpr uint32_t BAUD_RATES[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};

uint32_t read_baud(table_reader& table, uint32_t fallback) {
    const toml::node* node = table.find("baud");
    if (node == nullptr) {
        return fallback;
    }
    // The bounds only weed out absurd numbers; the list decides. 14400, for one, lies within them
    // but matches no entry and is refused below.
    const auto baud = unsigned_integer(table, "baud", fallback, 1, 4000000);
    for (uint32_t rate : BAUD_RATES) {
        if (rate == baud) {
            return baud;
        }
    }
    // No value is returned after this call, so the function depends on fail not coming back.
    table.report().fail(*node, fmt::format("'baud' in {} must be one of {}", table.where(), fmt::join(BAUD_RATES, ", ")));
}

// `tty = "..."` (with `baud`) or, where a FIFO will do, `fifo = "..."`.
void read_link(table_reader& table, serial_link_config& link, bool fifo_allowed) {
    using kind = serial_link_config::backend_kind;
    // Where a FIFO is not allowed, `fifo` is not even asked for and the link must have a `tty`.
    if (fifo_allowed && table.has("fifo")) {
        if (table.has("tty")) {
            table.report().fail(*table.find("fifo"), fmt::format("{} takes 'tty' or 'fifo', not both", table.where()));
        }
        link.backend = kind::fifo;
        // The key is known to be present, so the text describing a missing one can stay empty.
        // `baud` is not read for a FIFO.
        link.path = required_text(table, "fifo", "");
        return;
    }
    link.backend = kind::tty;
    link.path = required_text(table, "tty", fifo_allowed ? "its serial device, or 'fifo'" : "its serial device");
    link.baud = read_baud(table, link.baud);
}

void read_position(table_reader& table, position_config& position) {
    using kind = position_config::backend_kind;
    position.backend = table.choice("backend", kind::gpsd, {{"gpsd", kind::gpsd}, {"serial", kind::serial}});
    if (position.backend == kind::gpsd) {
        position.host = table.text("host", position.host);
        position.port = unsigned_integer(table, "port", position.port, 1, 65535);
    } else {
        // The link's keys are taken from the position table itself, so `tty` and `baud` stand
        // beside `backend` and not in a table of their own.
        read_link(table, position.serial, false);
        // A 16-byte reply takes 17 ms at 9600 baud; the controller waits inside this call, so it stays short.
        position.reply_timeout_ms = unsigned_integer(table, "reply_timeout_ms", position.reply_timeout_ms, 1, 100);
    }
    position.max_age_ms = unsigned_integer(table, "max_age_ms", position.max_age_ms, 1, 60000);
    // Zero is allowed and means no hold: a lost fix then turns into NaN at once.
    position.hold_ms = unsigned_integer(table, "hold_ms", position.hold_ms, 0, 600000);
    position.stop_without_fix = table.boolean("stop_without_fix", position.stop_without_fix);
}

void read_timing(table_reader& table, timing_config& timing) {
    if (const toml::node* node = table.find("wait_short_us")) {
        // The value is fetched without bounds, so they are checked by hand below.
        timing.wait_short_us = table.number(*node, "wait_short_us");
        // Below a microsecond the sleeps are all overhead; above 10 ms a cycle takes seconds.
        if (timing.wait_short_us < 1.0 || timing.wait_short_us > 10000.0) {
            table.report().fail(*node, "'wait_short_us' in [timing] must be from 1 to 10000");
        }
    }
    // The field is set only when the key is present, since 0 is a valid first reading and must
    // stay distinct from "unset", which selects the monotonic clock.
    if (table.has("clock_start_ms")) {
        timing.clock_start_ms = unsigned_integer(table, "clock_start_ms", 0, 0, UINT32_MAX);
    }
    timing.hang_ms = unsigned_integer(table, "hang_ms", timing.hang_ms, 10, 10000);
    timing.overrun_ms = unsigned_integer(table, "overrun_ms", timing.overrun_ms, 1, 10000);
    timing.realtime_priority = static_cast<int>(table.integer("realtime_priority", 0, 0, 99));
    timing.lock_memory = table.boolean("lock_memory", timing.lock_memory);
    if (const toml::array* cpus = table.array("cpus")) {
        for (const toml::node& cpu : *cpus) {
            // The type is tested first, so 1.0 or "1" is refused, not converted. The error points
            // at the single bad entry, not the whole array.
            if (!cpu.is_integer() || cpu.value<int64_t>().value_or(-1) < 0 || cpu.value<int64_t>().value_or(0) > 1023) {
                table.report().fail(cpu, "each entry of [timing].cpus must be a CPU number from 0 to 1023");
            }
            timing.cpus.push_back(static_cast<int>(cpu.value<int64_t>().value_or(0)));
        }
    }
}

void read_watchdog(table_reader& table, watchdog_config& watchdog) {
    // An empty device is a valid answer here and means no watchdog device, so required_text would
    // be wrong.
    watchdog.device = table.text("device", watchdog.device);
    watchdog.systemd = table.boolean("systemd", watchdog.systemd);
}

board_config read_document(const toml::table& document, const std::string& file) {
    const reporter report(file);
    table_reader top(report, document, "the board file");
    board_config board;
    board.file = file;
    board.library = top.text("library", "");

    // Runs one section. A missing optional section leaves the defaults untouched, while a missing
    // required one is an error. The check for unknown keys is given no list of names, so it has to
    // come after `read` has asked for its keys.
    const auto section = [&](std::string_view key, bool required, const std::function<void(table_reader&)>& read) {
        const toml::table* table = top.subtable(key);
        if (table == nullptr) {
            if (required) {
                report.fail(FILE_START, fmt::format("the board file needs [{}], the device behind it", key));
            }
            return;
        }
        table_reader reader(report, *table, fmt::format("[{}]", key));
        read(reader);
        reader.reject_unknown_keys();
    };
    // This order also decides which mistake is told first: with errors in both [button] and
    // [motor], only the one in [button] is reported.
    section("button", true, [&](table_reader& table) { read_gpio(table, board.button); });
    section("unlocked_lamp", true, [&](table_reader& table) { read_gpio(table, board.unlocked_lamp); });
    section("locked_lamp", true, [&](table_reader& table) { read_gpio(table, board.locked_lamp); });
    section("throttle", true, [&](table_reader& table) { read_adc(table, board.throttle); });
    section("battery", true, [&](table_reader& table) { read_adc(table, board.battery); });
    section("motor", true, [&](table_reader& table) { read_motor(table, board.motor); });
    section("display", true, [&](table_reader& table) { read_link(table, board.display, true); });
    section("alert", true, [&](table_reader& table) { read_link(table, board.alert, true); });
    section("position", true, [&](table_reader& table) { read_position(table, board.position); });
    // These two may be left out because each of their fields has a usable default; the sections
    // above name hardware that cannot be guessed.
    section("timing", false, [&](table_reader& table) { read_timing(table, board.timing); });
    section("watchdog", false, [&](table_reader& table) { read_watchdog(table, board.watchdog); });
    // Comes last, once each section has been asked for. A misspelt [timming] is caught here,
    // whereas a misspelt [moter] has already stopped the reading as a missing [motor].
    top.reject_unknown_keys();
    return board;
}

}  // namespace

board_config read_board_text(std::string_view text, const std::string& file) {
    return read_document(hostkit::parse_toml_text(text, file), file);
}

// The path is passed on as text, to appear in messages and in board_config::file.
board_config read_board_file(const std::filesystem::path& path) {
    return read_board_text(hostkit::read_toml_source(path, "board file"), path.string());
}

}  // namespace vqboard
