// Placeholder until the outputs are written: every output reports itself missing.
#include <stdexcept>

#include "sim/outputs/outputs.h"

namespace vqsim {

namespace {
[[noreturn]] void missing(const char* what) { throw std::runtime_error(std::string(what) + " is not built yet"); }
}  // namespace

std::unique_ptr<ride_observer> make_csv_trace(const std::filesystem::path&) { missing("the CSV trace"); }
std::unique_ptr<ride_observer> make_jsonl_trace(const std::filesystem::path&) { missing("the JSONL trace"); }
std::unique_ptr<ride_observer> make_vcd_trace(const std::filesystem::path&) { missing("the VCD trace"); }
std::unique_ptr<ride_observer> make_html_report(const std::filesystem::path&) { missing("the HTML report"); }

}  // namespace vqsim
