// Reads a scenario from its TOML file. Every mistake (a syntax error, a key
// that is not known, a value of the wrong type or out of range) is reported
// as "file:line:column: what is wrong"; nothing is silently ignored.
#pragma once

#include <filesystem>
#include <string_view>

#include "hostkit/settings_file_error.h"
#include "sim/scenario/scenario.h"

namespace vqsim {

using scenario_error = hostkit::settings_file_error;

// Throws scenario_error.
scenario read_scenario_file(const std::filesystem::path& path);
// The same for text already in memory; `file` names it in messages.
scenario read_scenario_text(std::string_view text, const std::string& file);

}  // namespace vqsim
