// Reading and writing one sysfs attribute file (GPIO value, IIO raw, PWM
// duty cycle). Each access opens the file afresh: a device that goes away
// and comes back is found again without any state to reset.
#pragma once

#include <optional>
#include <string>

namespace vqboard {

// The file's text without its trailing newline; on failure nothing, with
// the reason in `error`.
std::optional<std::string> read_attribute(const std::string& path, std::string& error);
// Writes `text` as the whole file; on failure false, with the reason in `error`.
bool write_attribute(const std::string& path, const std::string& text, std::string& error);

// The attribute as a number; a text that is not one is an error.
std::optional<long long> read_integer_attribute(const std::string& path, std::string& error);
std::optional<double> read_number_attribute(const std::string& path, std::string& error);

// An output attribute the controller writes every cycle: the file is written
// only when the value changes, and again after a failed write.
class changed_value_attribute {
public:
    explicit changed_value_attribute(std::string path) : path_(std::move(path)) {}
    bool write(long long value, std::string& error);

private:
    std::string path_;
    std::optional<long long> written_;
};

}  // namespace vqboard
