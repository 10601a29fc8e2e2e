// Writes the fuzzer's seed corpus: rides that each reach one part of the
// controller (unlocking, refusals and their hold, every zone, full speed held
// and left, the alert, the clock's wrap, weeks parked, odd sensor values),
// from which the fuzzer mutates. Runs of equal cycles become one record.
// Usage: write_seed_corpus DIRECTORY
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "fuzz/cycle_records.h"
#include "hostkit/vehicle_facts.h"

namespace {

using hostkit::cycle_input;
using hostkit::encode_position;

// Full scale of the throttle and battery counts. The seeds that go above it, with FULL + 1 or
// UINT32_MAX, do so on purpose.
constexpr uint32_t FULL = 4095;
constexpr uint32_t CYCLE_MS = 30;

// One ride of the corpus. `name` becomes the file's name, so two seeds with the same name would
// overwrite each other. `cycle` is a plain function pointer, so its lambda cannot capture and must
// derive everything from `n`.
struct seed {
    const char* name;
    uint64_t cycles;
    uint32_t first_clock;
    // Fills in cycle `n` (from 1) and returns its clock step.
    uint32_t (*cycle)(uint64_t n, cycle_input& in);
};

// Shares its latitude with REDUCED and lies outside that zone by longitude alone: -77.020 is east
// of the zone's edge at -77.033965.
constexpr hostkit::position_reply OUTSIDE = encode_position(38.880, -77.020);
constexpr hostkit::position_reply NO_DRIVE = encode_position(38.895, -77.036);
constexpr hostkit::position_reply NO_PARKING = encode_position(38.890, -77.030);
constexpr hostkit::position_reply REDUCED = encode_position(38.880, -77.040);

// A cycle with a full battery outside the zones. The seeds assign the result to the whole of `in`,
// so they must do that first and set the button, position or later clock afterwards.
cycle_input riding(uint32_t throttle) {
    cycle_input in;
    in.throttle = throttle;
    in.battery = FULL;
    in.position = OUTSIDE;
    return in;
}

constexpr uint32_t HOUR_MS = 3600000;

// Plain functions and constants, so the table is built before main and cannot throw.
constexpr seed SEEDS[] = {
    {"full_speed_held_and_left", 1300, 1000,
     [](uint64_t n, cycle_input& in) {
         // Full speed from cycle 502; over-range counts at speed; a refusal
         // at full speed; back to rest and locked.
         in = riding(n <= 550 ? FULL : n <= 700 ? UINT32_MAX : 0);
         // Throttle 0 from cycle 701 leaves 549 cycles before the last press. The ramp down takes
         // about as many as the 500 up, so that press finds the vehicle at rest.
         in.button = n == 2 || n == 650 || n == 1250 ? 1 : 0;
         return CYCLE_MS;
     }},
    {"full_speed_into_the_zones", 1300, 1000,
     [](uint64_t n, cycle_input& in) {
         in = riding(FULL);
         in.button = n == 2 ? 1 : 0;
         // At 0.02 a cycle, 400 cycles in the reduced zone can shed a speed of 8, so the ride has
         // settled at the limit of 4 before the no-drive zone begins.
         in.position = n > 1000 ? NO_DRIVE : n > 600 ? REDUCED : OUTSIDE;
         return CYCLE_MS;
     }},
    {"refusal_held_then_gone", 300, 1000,
     [](uint64_t n, cycle_input& in) {
         in = riding(FULL);
         // The clock reads 3970 at cycle 100, so that refusal is stamped 3973 and goes at cycle
         // 167 (5980, 2007 ms later). The press at 230 comes 900 ms after the one at 200, and so
         // renews a refusal still on show.
         in.button = n == 2 || n == 100 || n == 200 || n == 230 ? 1 : 0;
         in.later_clock_ms = 3;
         return CYCLE_MS;
     }},
    {"lock_while_rolling", 120, 1000,
     [](uint64_t n, cycle_input& in) {
         in = riding(200);  // speed about 0.49, below the locking bound
         // The speed settles within 25 cycles, long before the press at 60, which therefore locks
         // a moving vehicle and leaves it to ramp down while locked.
         in.button = n == 2 || n == 60 ? 1 : 0;
         return CYCLE_MS;
     }},
    {"parked_for_weeks_across_the_wrap", 1100, 1000,
     [](uint64_t n, cycle_input& in) {
         in = riding(0);
         in.button = n == 2 || n == 10 || n == 1090 ? 1 : 0;
         // Cycles 11 to 1089 make 1079 steps of an hour, 3,884,400,000 ms or almost 45 days, which
         // is more than half the clock's period between two presses.
         return n > 10 && n < 1090 ? HOUR_MS : CYCLE_MS;
     }},
    {"quiet", 4, 1000, [](uint64_t, cycle_input& in) { in = riding(0); return CYCLE_MS; }},
    {"ride_and_refuse_too_fast", 120, 1000,
     [](uint64_t n, cycle_input& in) {
         in = riding(FULL);
         in.button = n == 10 || n == 100 ? 1 : 0;
         in.later_clock_ms = 5;  // after the opening reading; made absolute below
         return CYCLE_MS;
     }},
    {"refuse_in_no_parking_zone", 40, 1000,
     [](uint64_t n, cycle_input& in) {
         in = riding(0);
         in.position = NO_PARKING;
         // Any nonzero level is a press, so 0x80 catches a reader that looks at the lowest bit
         // alone.
         in.button = n == 10 || n == 30 ? 0x80 : 0;
         return CYCLE_MS;
     }},
    {"lock_at_rest", 40, 1000,
     [](uint64_t n, cycle_input& in) {
         in = riding(n < 20 ? FULL / 2 : 0);
         // Unlocked at cycle 5, the vehicle gains 15 steps up to cycle 19, about 0.30, and loses
         // them by cycle 34, so the press at 38 finds it at rest.
         in.button = n == 5 || n == 38 ? 1 : 0;
         return CYCLE_MS;
     }},
    {"into_no_drive_zone", 80, 1000,
     [](uint64_t n, cycle_input& in) {
         in = riding(FULL);
         in.button = n == 2 ? 1 : 0;
         in.position = n > 60 ? NO_DRIVE : OUTSIDE;
         return CYCLE_MS;
     }},
    {"into_reduced_speed_zone", 260, 1000,
     [](uint64_t n, cycle_input& in) {
         in = riding(FULL);
         in.button = n == 2 ? 1 : 0;
         // The 239 steps from cycle 2 to 240 reach about 4.78, above the zone's limit of 4, so the
         // ride ends while still slowing down.
         in.position = n > 240 ? REDUCED : OUTSIDE;
         return CYCLE_MS;
     }},
    {"battery_falls_below_90", 6, 1000,
     [](uint64_t n, cycle_input& in) {
         in = riding(0);
         // 90 percent of 4095 is 3685.5, so these two neighbouring counts lie on either side of
         // the alert's bound. Going back and forth also tests that the alert is sent once.
         in.battery = n % 2 == 0 ? 3685 : 3686;
         return CYCLE_MS;
     }},
    {"clock_wraps_with_button_held", 40, 0xFFFFFE00U,
     [](uint64_t, cycle_input& in) {
         in = riding(FULL);
         // The clock starts 512 ms before 2^32, so cycle 18 reads 0xFFFFFFFE and cycle 19 reads
         // 28.
         in.button = 1;
         return CYCLE_MS;
     }},
    {"clock_runs_backwards", 30, 100000,
     [](uint64_t n, cycle_input& in) {
         in = riding(FULL);
         in.button = n % 3 == 0 ? 1 : 0;
         // Clock sums are modulo 2^32, so adding the converted -5000 sets the clock back five
         // seconds.
         return n % 5 == 0 ? static_cast<uint32_t>(-5000) : CYCLE_MS;
     }},
    {"clock_stands_still", 20, 5000,
     [](uint64_t, cycle_input& in) {
         in = riding(FULL);
         // The first reading of 5000 is late enough for one accepted press; after that no time
         // passes, so the held button must be ignored.
         in.button = 1;
         return 0U;
     }},
    {"button_bounces", 60, 1000,
     [](uint64_t n, cycle_input& in) {
         in = riding(FULL);
         // Presses come 14 ms apart. After the one at cycle 2, the next more than 200 ms later is
         // at cycle 32, 210 ms on.
         in.button = static_cast<uint8_t>(n % 2 == 0 ? n : 0);
         return 7U;
     }},
    {"position_not_a_number", 10, 1000,
     [](uint64_t n, cycle_input& in) {
         in = riding(FULL);
         // Latitude and longitude take neighbouring entries, so ten cycles go through the five
         // pairs twice. None of the pairs lies in a zone.
         const double odd[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::denorm_min(),
                               1e308};
         in.position = encode_position(odd[n % 5], odd[(n + 1) % 5]);
         return CYCLE_MS;
     }},
    {"counts_beyond_full_scale", 60, 1000,
     [](uint64_t n, cycle_input& in) {
         in = riding(UINT32_MAX);
         in.battery = n % 2 == 0 ? UINT32_MAX : FULL + 1;
         in.button = n == 3 ? 1 : 0;
         return CYCLE_MS;
     }},
};

// The records of one seed's ride, runs of equal cycles folded into one.
std::vector<uint8_t> seed_records(const seed& s) {
    std::vector<uint8_t> records;
    uint32_t clock = 0;
    cycle_input held;
    uint32_t held_step = 0;
    unsigned repeats = 0;
    // The opening clock differs from cycle to cycle, so it is left out and the later reading is
    // compared by its distance from the opening. A missing later reading counts as distance 0.
    const auto same = [](const cycle_input& a, const cycle_input& b) {
        return a.button == b.button && a.throttle == b.throttle && a.battery == b.battery &&
               a.position == b.position &&
               a.later_clock_ms.value_or(a.clock_ms) - a.clock_ms == b.later_clock_ms.value_or(b.clock_ms) - b.clock_ms;
    };
    for (uint64_t n = 1; n <= s.cycles; ++n) {
        cycle_input in;
        const uint32_t cycle_step = s.cycle(n, in);
        // The step that the first call returns is dropped in favour of first_clock.
        const uint32_t step = n == 1 ? s.first_clock : cycle_step;  // the first from clock 0
        clock += step;
        in.clock_ms = clock;
        if (in.later_clock_ms) {
            in.later_clock_ms = clock + *in.later_clock_ms;
        }
        // A record holds its first cycle and up to 255 repeats, so the 1079 hourly cycles of the
        // parked seed take five records: four of 256 cycles and one of 55.
        if (n > 1 && step == held_step && same(in, held) && repeats < UINT8_MAX) {
            ++repeats;
            continue;
        }
        if (n > 1) {
            vq_fuzz::append_cycles(records, held_step, held, static_cast<uint8_t>(repeats));
        }
        held = in;
        held_step = step;
        repeats = 0;
    }
    // The loop writes a record when the next one begins, so the last is still pending here.
    vq_fuzz::append_cycles(records, held_step, held, static_cast<uint8_t>(repeats));
    return records;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        (void)std::fprintf(stderr, "usage: write_seed_corpus DIRECTORY\n");
        return 2;
    }
    const std::filesystem::path directory = argv[1];
    std::filesystem::create_directories(directory);
    for (const seed& s : SEEDS) {
        const std::vector<uint8_t> records = seed_records(s);
        // Opening for output truncates, so a second run replaces the earlier files; binary mode
        // keeps the record bytes untranslated.
        std::ofstream out(directory / s.name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(records.data()), static_cast<std::streamsize>(records.size()));
        if (!out) {
            (void)std::fprintf(stderr, "cannot write %s\n", (directory / s.name).c_str());
            return 1;
        }
    }
    return 0;
}
