// The host owns the thread that runs vq_main; its rounding mode, its enabled
// floating-point traps and its numeric locale must not change one byte the
// controller sends. Each setting is made on the host's thread before the run,
// which the controller's thread inherits.
#include <gtest/gtest.h>

#include <cfenv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "ride.h"

namespace {

using vq_test::FULL_SCALE;

constexpr uint64_t RIDE_CYCLES = 1200;

// Up to full speed and back down, through the reduced-speed zone, at a charge
// that sits on the alert's bound, with fixes that are not numbers.
hostkit::cycle_input settings_ride(uint64_t n) {
    hostkit::cycle_input in;
    in.clock_ms = static_cast<uint32_t>(1000 + 30 * n);
    in.button = n == 1 ? 1 : 0;
    in.throttle = n <= 520 ? FULL_SCALE : (n <= 1000 ? 0 : 2273);
    in.battery = n <= 600 ? 3686 : 3685;  // 90.01 and 89.99 percent
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (n % 7 == 0) {
        in.position = hostkit::encode_position(nan, vq_test::OUTSIDE_LON);
    } else if (n > 1050) {
        in.position = hostkit::encode_position(vq_test::REDUCED_LAT, vq_test::REDUCED_LON);
    } else {
        in.position = hostkit::encode_position(vq_test::OUTSIDE_LAT, vq_test::OUTSIDE_LON);
    }
    return in;
}

using call_log = std::vector<hostkit::host_call>;

call_log ride_log() { return vq_test::ride(settings_ride, RIDE_CYCLES)->calls(); }

// The first call that differs, or "" when the logs are the same.
std::string first_difference(const call_log& got, const call_log& expected) {
    for (size_t i = 0; i < std::min(got.size(), expected.size()); ++i) {
        if (!(got[i] == expected[i])) {
            return "call " + std::to_string(i) + ": " + hostkit::describe(got[i]) + " where the defaults give " +
                   hostkit::describe(expected[i]);
        }
    }
    return got.size() == expected.size() ? "" : "the logs differ in length";
}

// Under the defaults the host thread starts with: round to nearest, no traps, the C locale.
const call_log& log_under_the_defaults() {
    static const call_log log = ride_log();
    return log;
}

TEST(HostSettings, TheRideUnderTheDefaultsShowsWhatTheRulesSay) {
    auto host = vq_test::ride(settings_ride, RIDE_CYCLES);
    EXPECT_EQ(host->display_text(1), "Speed: 0.0\r\nBattery: 90.0%");  // 0.02
    EXPECT_EQ(host->motor_values()[499], 4094U);                       // 500 steps: just under 10.0
    EXPECT_EQ(host->motor_values()[500], 4095U);
    EXPECT_EQ(host->display_text(601), "Speed: 8.4\r\nBattery: 90.0%");  // 80 steps down; 89.99 percent
    EXPECT_EQ(host->alert_cycles(), std::vector<uint64_t>{601});
    EXPECT_EQ(first_difference(host->calls(), log_under_the_defaults()), "");
}

struct setting_case {
    const char* name;
    int rounding;
    int traps;
    friend void PrintTo(const setting_case& c, std::ostream* out) { *out << c.name; }
};

class FloatingPointSetting : public testing::TestWithParam<setting_case> {};

TEST_P(FloatingPointSetting, ChangesNothingTheControllerSends) {
    const setting_case& c = GetParam();
    const call_log& expected = log_under_the_defaults();
    fenv_t host_environment;
    ASSERT_EQ(fegetenv(&host_environment), 0);
    ASSERT_EQ(fesetround(c.rounding), 0);
    ASSERT_NE(feenableexcept(c.traps), -1);
    const call_log got = ride_log();
    ASSERT_EQ(fesetenv(&host_environment), 0);
    EXPECT_EQ(first_difference(got, expected), "");
}

// The environment the slots run in, sampled as the first cycle begins, before
// any arithmetic of the controller's.
struct sampled_environment {
    int rounding = -1, traps = -1, flags = -1;
};

TEST_P(FloatingPointSetting, GivesWayToTheDefaultsBeforeTheFirstCycle) {
    const setting_case& c = GetParam();
    fenv_t host_environment;
    ASSERT_EQ(fegetenv(&host_environment), 0);
    ASSERT_EQ(fesetround(c.rounding), 0);
    ASSERT_NE(feenableexcept(c.traps), -1);
    sampled_environment seen;
    bool sampled = false;
    hostkit::recording_host host([&seen, &sampled](uint64_t n) {
        if (!sampled) {
            sampled = true;
            seen = {.rounding = fegetround(), .traps = fegetexcept(), .flags = fetestexcept(FE_ALL_EXCEPT)};
        }
        return settings_ride(n);
    });
    host.stop_after_cycles(1);
    const hostkit::run_outcome outcome = hostkit::run_and_wait(host);
    ASSERT_EQ(fesetenv(&host_environment), 0);
    EXPECT_EQ(outcome.end, hostkit::run_end::stopped) << outcome.describe();
    EXPECT_EQ(seen.rounding, FE_TONEAREST);
    EXPECT_EQ(seen.traps, 0);
    EXPECT_EQ(seen.flags, 0);
}

constexpr int TRAPS = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

INSTANTIATE_TEST_SUITE_P(
    Settings, FloatingPointSetting,
    testing::Values(setting_case{"rounding_upward", FE_UPWARD, 0},
                    setting_case{"rounding_downward", FE_DOWNWARD, 0},
                    setting_case{"rounding_toward_zero", FE_TOWARDZERO, 0},
                    setting_case{"traps_enabled", FE_TONEAREST, TRAPS},
                    setting_case{"traps_and_rounding_upward", FE_UPWARD, TRAPS}),
    vq_test::case_name<setting_case>);

// The system's German locale, else one compiled into the build tree (the
// locale sources come with Debian's locales package).
bool use_german_locale() {
    const char* name = "de_DE.UTF-8";
    if (setlocale(LC_ALL, name) != nullptr) {
        return true;
    }
    const std::filesystem::path compiled = VQ_TEST_LOCALES;
    if (!std::filesystem::exists(compiled / name / "LC_NUMERIC")) {
        std::filesystem::create_directories(compiled);
        const std::string command =
            "localedef -c -i de_DE -f UTF-8 '" + (compiled / name).string() + "' >/dev/null 2>&1";
        (void)std::system(command.c_str());
    }
    setenv("LOCPATH", compiled.c_str(), 1);
    return setlocale(LC_ALL, name) != nullptr;
}

// Many applications call setlocale(LC_ALL, "") and get a decimal comma.
TEST(HostSettings, AGermanNumericLocaleChangesNothingTheControllerSends) {
    const call_log& expected = log_under_the_defaults();
    if (!use_german_locale()) {
        GTEST_SKIP() << "no de_DE.UTF-8 locale, and localedef could not compile one into " << VQ_TEST_LOCALES
                     << " (Debian's locales package holds its sources)";
    }
    ASSERT_STREQ(localeconv()->decimal_point, ",");
    const call_log got = ride_log();
    (void)setlocale(LC_ALL, "C");
    EXPECT_EQ(first_difference(got, expected), "");
}

}  // namespace
