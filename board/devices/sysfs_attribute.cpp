/*
 * Exchanges short texts and numbers with attribute files, one open, transfer and close per access.
 * The numeric readers build on the text reader and accept only a text that is a number from end to
 * end. Failures come back as an empty result or false with a message naming the path. The writer
 * class adds a memory of the last value written, which spares the file repeated writes.
 */
#include "board/devices/sysfs_attribute.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/core.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace vqboard {

namespace {

// Takes the reason from errno, so it must be called before anything else can change it.
std::string failure(const char* what, const std::string& path) {
    return fmt::format("cannot {} {}: {}", what, path, std::strerror(errno));
}

// The result points into the argument, so it must be copied before that string goes away.
std::string_view trimmed(const std::string& text) {
    std::string_view view = text;
    while (!view.empty() && (view.back() == '\n' || view.back() == ' ' || view.back() == '\r')) {
        view.remove_suffix(1);
    }
    while (!view.empty() && view.front() == ' ') {
        view.remove_prefix(1);
    }
    return view;
}

}  // namespace

std::optional<std::string> read_attribute(const std::string& path, std::string& error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = failure("open", path);
        return std::nullopt;
    }
    char buffer[64];
    const ssize_t length = read(fd, buffer, sizeof buffer);
    // Saved because close() may overwrite errno before the message is built.
    const int read_errno = errno;
    close(fd);
    if (length < 0) {
        errno = read_errno;
        error = failure("read", path);
        return std::nullopt;
    }
    return std::string(trimmed(std::string(buffer, static_cast<size_t>(length))));
}

bool write_attribute(const std::string& path, const std::string& text, std::string& error) {
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        error = failure("open", path);
        return false;
    }
    // The text goes out in one call because sysfs treats each write as a complete value. A short
    // write is therefore a failure and not continued; as it sets no errno, EIO stands in.
    const ssize_t written = write(fd, text.data(), text.size());
    const int write_errno = errno;
    close(fd);
    if (written != static_cast<ssize_t>(text.size())) {
        errno = written < 0 ? write_errno : EIO;
        error = failure("write", path);
        return false;
    }
    return true;
}

std::optional<long long> read_integer_attribute(const std::string& path, std::string& error) {
    const std::optional<std::string> text = read_attribute(path, error);
    if (!text) {
        return std::nullopt;
    }
    long long value = 0;
    const auto [end, result] = std::from_chars(text->data(), text->data() + text->size(), value);
    // The end check refuses trailing text such as "12abc", and the result check refuses numbers
    // too large for the type.
    if (result != std::errc{} || end != text->data() + text->size() || text->empty()) {
        error = fmt::format("{} holds '{}', not a whole number", path, *text);
        return std::nullopt;
    }
    return value;
}

std::optional<double> read_number_attribute(const std::string& path, std::string& error) {
    const std::optional<std::string> text = read_attribute(path, error);
    if (!text) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double value = std::strtod(text->c_str(), &end);
    // strtod reports no error for empty text or a numeric prefix, so both are caught here.
    if (text->empty() || end != text->c_str() + text->size()) {
        error = fmt::format("{} holds '{}', not a number", path, *text);
        return std::nullopt;
    }
    return value;
}

bool changed_value_attribute::write(long long value, std::string& error) {
    if (written_ && *written_ == value) {
        return true;
    }
    if (!write_attribute(path_, std::to_string(value), error)) {
        // After a failure the device's state is unknown, so the memory is dropped: if 100 succeeds
        // and 200 fails, a following 100 is written again.
        written_.reset();
        return false;
    }
    written_ = value;
    return true;
}

}  // namespace vqboard
