/*
 * Prepares the calling thread, host table first, then floating-point defaults, and runs the
 * controller on it.
 */
#include "host/host_io.h"

#include "control/control_cycle.h"
#include "host/floating_point_environment.h"
#include "host/host_calls.h"

extern "C" __attribute__((visibility("default"))) void vq_main(host_io io) {
    install_host_table(io);
    set_default_floating_point_environment();
    run_controller();
}
