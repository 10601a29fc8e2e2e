// A fresh, private instance of the controller library.
//
// The controller keeps its state in module-level variables that are never
// reset, so every run needs its own load. Each instance is a copy of the
// library in an anonymous memory file, which the loader treats as a new
// object with its own data.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "host/host_io.h"
#include "hostkit/controller_thread.h"
#include "hostkit/initial_data.h"

namespace hostkit {

using vq_main_function = void (*)(host_io);

class load_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class controller_library {
public:
    // Throws load_error with a one-line reason when the file cannot be read,
    // is not a loadable library, or has no vq_main.
    explicit controller_library(const std::filesystem::path& path);
    ~controller_library();
    controller_library(const controller_library&) = delete;
    controller_library& operator=(const controller_library&) = delete;

    [[nodiscard]] vq_main_function entry() const { return entry_; }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

    // Puts the instance's module-level data back as it was right after load,
    // so the next run starts as on a fresh load without reloading (a reload
    // would dangle what points into the old copy, such as coverage counters).
    // Only between runs: no controller may be running in the instance.
    void restore_initial_data() const { initial_data_->restore(); }

    // The thread every run of this instance takes, started by the first
    // (see controller_thread.h). One run at a time.
    controller_thread& thread();

private:
    std::filesystem::path path_;
    int memory_file_ = -1;
    void* handle_ = nullptr;
    vq_main_function entry_ = nullptr;
    std::unique_ptr<initial_data> initial_data_;
    std::unique_ptr<controller_thread> thread_;
};

// The library for the tools: $VQ_LIBRARY when set, else the one installed
// beside an installed tool, else the one the build made.
std::filesystem::path default_library_path();

}  // namespace hostkit
