#include "sim/drive/drive_mode.h"

#include <fmt/format.h>

#include "sim/cli/exit_codes.h"

namespace vqsim {

int run_drive(const drive_request& /*request*/) {
    fmt::print(stderr, "vq-sim: drive is not built yet\n");
    return EXIT_USAGE;
}

}  // namespace vqsim
