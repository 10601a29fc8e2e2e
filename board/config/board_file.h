// Reads a board file (TOML). Every mistake (a syntax error, an unknown key, a
// missing device, a value of the wrong type or out of range) is reported as
// "file:line:column: what is wrong"; nothing is silently ignored.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "board/config/board_config.h"
#include "hostkit/settings_file_error.h"

namespace vqboard {

using board_file_error = hostkit::settings_file_error;

// Throws board_file_error.
board_config read_board_file(const std::filesystem::path& path);
// The same for text already in memory; `file` names it in messages.
board_config read_board_text(std::string_view text, const std::string& file);

}  // namespace vqboard
