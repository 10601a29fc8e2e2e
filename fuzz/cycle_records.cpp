/*
 * Converts between fuzzer bytes and control cycles. Decoding walks whole records, expands each
 * into its repeated cycles and carries one running clock across them all; appending writes one
 * record in the same layout. The offsets below and the order of the appends must therefore change
 * together.
 */
#include "fuzz/cycle_records.h"

namespace vq_fuzz {

namespace {

constexpr size_t CLOCK_STEP = 0;
constexpr size_t REFUSAL_CLOCK_STEP = 4;
constexpr size_t BUTTON = 8;
constexpr size_t THROTTLE = 9;
constexpr size_t BATTERY = 13;
constexpr size_t POSITION = 17;
constexpr size_t REPEATS = 33;

uint32_t read_u32(const uint8_t* bytes) {
    // Each byte is widened before shifting, so a high top byte cannot shift into the sign bit of
    // an int.
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8U |
           static_cast<uint32_t>(bytes[2]) << 16U | static_cast<uint32_t>(bytes[3]) << 24U;
}

void append_u32(std::vector<uint8_t>& out, uint32_t value) {
    for (unsigned shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

}  // namespace

std::vector<hostkit::cycle_input> decode_cycles(const uint8_t* data, size_t size) {
    std::vector<hostkit::cycle_input> cycles;
    uint32_t clock = 0;
    for (size_t at = 0; at + CYCLE_RECORD_SIZE <= size && cycles.size() < MOST_CYCLES; at += CYCLE_RECORD_SIZE) {
        const uint8_t* record = data + at;
        const uint32_t step = read_u32(record + CLOCK_STEP);
        hostkit::cycle_input input;
        input.button = record[BUTTON];
        input.throttle = read_u32(record + THROTTLE);
        input.battery = read_u32(record + BATTERY);
        for (size_t i = 0; i < input.position.size(); ++i) {
            input.position[i] = record[POSITION + i];
        }
        // A repeats byte of 0 still gives one cycle, and 255 gives 256. From clock 0, step 10 with
        // repeats 2 opens cycles at 10, 20 and 30. The limit can cut a record short.
        for (unsigned n = 0; n <= record[REPEATS] && cycles.size() < MOST_CYCLES; ++n) {
            clock += step;
            input.clock_ms = clock;
            input.later_clock_ms = clock + read_u32(record + REFUSAL_CLOCK_STEP);
            cycles.push_back(input);
        }
    }
    return cycles;
}

void append_cycles(std::vector<uint8_t>& records, uint32_t clock_step, const hostkit::cycle_input& input,
                   uint8_t repeats) {
    append_u32(records, clock_step);
    // An input without a later clock is stored as step 0, and so decodes with a later clock equal
    // to its opening reading.
    append_u32(records, input.later_clock_ms.value_or(input.clock_ms) - input.clock_ms);
    records.push_back(input.button);
    append_u32(records, input.throttle);
    append_u32(records, input.battery);
    records.insert(records.end(), input.position.begin(), input.position.end());
    records.push_back(repeats);
}

}  // namespace vq_fuzz
