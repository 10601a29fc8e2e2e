/*
 * Gathers text in memory and writes it out in large blocks, turning a failed open, write or close
 * into an exception that names the file and the system's reason. The normal path is append, wrote
 * and finally close, which flushes first; the destructor is only the fallback.
 */
#include "sim/outputs/output_file.h"

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace vqsim {

output_file::output_file(const std::filesystem::path& path, std::string_view what)
    : path_(path.string()), what_(what) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        fail("write", EISDIR);
    }
    file_ = std::fopen(path_.c_str(), "wb");
    if (file_ == nullptr) {
        fail("write", errno);
    }
    buffer_.reserve(FLUSH_BYTES + FLUSH_BYTES / 2);
}

output_file::~output_file() {
    if (file_ != nullptr) {
        // Only an output abandoned by an exception gets here, and a destructor cannot report:
        // close() is the checked way out.
        (void)std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
        (void)std::fclose(file_);
    }
}

void output_file::flush() {
    if (file_ == nullptr || buffer_.size() == 0) {
        return;
    }
    // Cleared first, so that a value left by some earlier call is not reported; EIO stands in when
    // the failed write sets none.
    errno = 0;
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
        fail("write", errno != 0 ? errno : EIO);
    }
    buffer_.clear();
}

void output_file::close() {
    if (file_ == nullptr) {
        return;
    }
    flush();
    std::FILE* file = file_;
    // Cleared before fclose, which ends the stream even when it fails, so the destructor cannot
    // close it again after fail throws.
    file_ = nullptr;
    errno = 0;
    if (std::fclose(file) != 0) {
        fail("finish", errno != 0 ? errno : EIO);
    }
}

void output_file::fail(std::string_view action, int error_number) {
    throw std::runtime_error(fmt::format("cannot {} the {} {}: {}", action, what_, path_,
                                         std::system_category().message(error_number)));
}

}  // namespace vqsim
