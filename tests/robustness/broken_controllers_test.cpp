// Each broken controller (broken_controllers/broken_rules.cmake: the
// controller's own sources with one rule changed) rides the soak's ride
// through the checking host, which must stop it with a report that names the
// broken rule. The cycle it is caught in is printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "hostkit/checking_host.h"
#include "random_ride.h"
#include "ride.h"

namespace {

struct broken_controller {
    const char* name;
    const char* library;
    const char* report;  // words the checking host's report must contain
};

std::ostream& operator<<(std::ostream& out, const broken_controller& c) { return out << c.name; }

const broken_controller BROKEN_CONTROLLERS[] = {
#include "broken_controllers.inc"
};

// As long as the soak rides; each is caught long before.
constexpr uint64_t SOAK_CYCLES = 10'000'000;

class BrokenController : public testing::TestWithParam<broken_controller> {};

TEST_P(BrokenController, IsStoppedByTheSoakWithItsRuleNamed) {
    const broken_controller& c = GetParam();
    hostkit::checking_host host(vq_test::random_ride{1});
    hostkit::run_options options;
    options.library = c.library;
    const auto fault = hostkit::run_checked(host, SOAK_CYCLES, options);
    ASSERT_TRUE(fault) << c.name << " rode " << SOAK_CYCLES << " cycles unnoticed";
    EXPECT_NE(fault->find(c.report), std::string::npos) << c.name << ": " << *fault;
    std::printf("%s: soak stops it at %s\n", c.name, fault->c_str());
}

INSTANTIATE_TEST_SUITE_P(OneRuleChanged, BrokenController, testing::ValuesIn(BROKEN_CONTROLLERS),
                         vq_test::case_name<broken_controller>);

}  // namespace
