// Writes all four outputs of a synthetic ride, to look at them without the
// simulator: sample_outputs DIRECTORY [RIDE_SECONDS]
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/outputs/outputs.h"
#include "sim/outputs/synthetic_ride.h"

namespace {

// Passes every call of the ride on to each output.
class fan_out final : public vqsim::ride_observer {
public:
    std::vector<std::unique_ptr<vqsim::ride_observer>> outputs;
    void on_start(const vqsim::ride_setup& setup) override {
        for (auto& output : outputs) {
            output->on_start(setup);
        }
    }
    void on_call(const hostkit::host_call& call, double time_s) override {
        for (auto& output : outputs) {
            if (output->wants_calls()) {
                output->on_call(call, time_s);
            }
        }
    }
    void on_cycle(const vqsim::cycle_sample& sample) override {
        for (auto& output : outputs) {
            output->on_cycle(sample);
        }
    }
    void on_event(const vqsim::ride_event& event) override {
        for (auto& output : outputs) {
            output->on_event(event);
        }
    }
    void on_finish(const vqsim::ride_summary& summary) override {
        for (auto& output : outputs) {
            output->on_finish(summary);
        }
    }
    [[nodiscard]] bool wants_calls() const override { return true; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        // A message on stderr has nowhere else to go; the exit status tells the failure.
        (void)std::fprintf(stderr, "usage: %s DIRECTORY [RIDE_SECONDS]\n", argv[0]);
        return 2;
    }
    try {
        const std::filesystem::path directory = argv[1];
        vqsim::synthetic_ride ride;
        if (argc > 2) {
            ride.duration_s = std::strtod(argv[2], nullptr);
        }
        fan_out outputs;
        outputs.outputs.push_back(vqsim::make_csv_trace(directory / "ride.csv"));
        outputs.outputs.push_back(vqsim::make_jsonl_trace(directory / "ride.jsonl"));
        outputs.outputs.push_back(vqsim::make_vcd_trace(directory / "ride.vcd"));
        outputs.outputs.push_back(vqsim::make_html_report(directory / "ride.html"));
        ride.play(outputs);
    } catch (const std::exception& error) {
        (void)std::fprintf(stderr, "sample_outputs: %s\n", error.what());
        return 1;
    }
    return 0;
}
