// A file an output streams into: buffered, and every failure (open, write,
// close) reported as one line naming the file and the reason.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string_view>

#include <fmt/format.h>

namespace vqsim {

class output_file {
public:
    // Opens (truncates) `path`; throws std::runtime_error naming `what`, the path and the reason.
    output_file(const std::filesystem::path& path, std::string_view what);
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;
    // Closes without throwing; an unreported failure is lost, so call close() first.
    ~output_file();

    // Text waiting to be written; append with fmt::format_to(out(), ...), then call wrote().
    [[nodiscard]] fmt::appender out() { return fmt::appender(buffer_); }
    void append(std::string_view text) { buffer_.append(text.data(), text.data() + text.size()); }
    void put(char c) { buffer_.push_back(c); }
    // Writes the pending text out once enough of it has gathered, so memory stays flat.
    void wrote() {
        if (buffer_.size() >= FLUSH_BYTES) {
            flush();
        }
    }
    void flush();
    // Writes everything pending and closes the file; throws on failure. Later calls do nothing.
    void close();

private:
    static constexpr size_t FLUSH_BYTES = size_t{64} * 1024;
    [[noreturn]] void fail(std::string_view action, int error_number);

    std::string path_;
    std::string what_;
    std::FILE* file_ = nullptr;
    fmt::memory_buffer buffer_;
};

}  // namespace vqsim
