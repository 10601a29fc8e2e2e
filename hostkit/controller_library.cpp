/*
 * Loads a controller from an in-memory copy of its library file and keeps it loaded for the life
 * of the object. The constructor reads the file once, checks those bytes, copies them to a memory
 * file and opens that, so later changes to the file on disk don't reach the loaded code. Each step
 * that fails releases what the earlier ones took, because the destructor doesn't run for a
 * constructor that throws.
 */
#include "hostkit/controller_library.h"

#include "hostkit/library_image.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace hostkit {

namespace {

std::vector<char> read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw load_error("cannot read controller library " + path.string() + ": " + std::strerror(errno));
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int copy_to_memory_file(const std::vector<char>& bytes, const std::filesystem::path& path) {
    const int fd = memfd_create("libvq", MFD_CLOEXEC);
    if (fd < 0) {
        throw load_error(std::string("cannot create a memory file for the controller: ") + std::strerror(errno));
    }
    // One write may take fewer bytes than asked: if 6 of 10 go through, the next pass offers the
    // last 4.
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) {
            ::close(fd);
            throw load_error("cannot copy controller library " + path.string());
        }
        written += static_cast<size_t>(n);
    }
    return fd;
}

// The loader names the memory file it was given; the user knows the file by its own name.
std::string in_users_terms(std::string why, const std::string& fd_path, const std::filesystem::path& path) {
    for (size_t at = why.find(fd_path); at != std::string::npos; at = why.find(fd_path, at)) {
        why.replace(at, fd_path.size(), path.string());
        // Continues after the inserted path, so a user's path that itself contains fd_path can't
        // be replaced without end.
        at += path.string().size();
    }
    return why;
}

}  // namespace

controller_library::controller_library(const std::filesystem::path& path) : path_(path) {
    // On Linux a directory can be opened for reading and fail only at the read, so it gets its own
    // message first.
    if (std::filesystem::is_directory(path)) {
        throw load_error("controller library " + path.string() + " is a directory");
    }
    const std::vector<char> bytes = read_whole_file(path);
    if (const std::string problem = library_image_problem(bytes.data(), bytes.size()); !problem.empty()) {
        throw load_error("cannot load controller library " + path.string() + ": it " + problem);
    }
    // Stays open while the library is loaded: a reused descriptor number would give a later dlopen
    // the name of a library already loaded.
    memory_file_ = copy_to_memory_file(bytes, path);
    // By the process id, not "self": the name also serves the sanitizers' symbolizer,
    // a process of its own, which reads the code of the instance through it.
    const std::string fd_path = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(memory_file_);
    // RTLD_NOW makes an unresolved function fail here, not in the middle of a run.
    handle_ = dlopen(fd_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = dlerror();
        ::close(memory_file_);
        throw load_error("cannot load controller library " + path.string() + ": " +
                         in_users_terms(why != nullptr ? why : "unknown loader error", fd_path, path));
    }
    void* symbol = dlsym(handle_, "vq_main");
    if (symbol == nullptr) {
        dlclose(handle_);
        ::close(memory_file_);
        throw load_error("controller library " + path.string() + " has no vq_main");
    }
    entry_ = reinterpret_cast<vq_main_function>(symbol);
    try {
        initial_data_ = std::make_unique<initial_data>(handle_);
    } catch (...) {
        dlclose(handle_);
        ::close(memory_file_);
        throw;
    }
}

controller_library::~controller_library() {
    // The thread goes before dlclose unmaps the library's code.
    thread_.reset();
    dlclose(handle_);
    ::close(memory_file_);
}

controller_thread& controller_library::thread() {
    if (!thread_) {
        thread_ = std::make_unique<controller_thread>();
    }
    return *thread_;
}

// An empty VQ_LIBRARY counts as unset; a set one is returned without checking that it exists.
std::filesystem::path default_library_path() {
    const char* from_environment = std::getenv("VQ_LIBRARY");
    if (from_environment != nullptr && *from_environment != '\0') {
        return from_environment;
    }
    // An installed tool takes the library installed with it, wherever the
    // package was unpacked; a tool in the build tree has none there.
    std::error_code error;
    const std::filesystem::path tool = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        std::filesystem::path installed = (tool.parent_path() / VQ_LIBRARY_FROM_TOOLS).lexically_normal();
        // With the error argument a failed lookup gives false, not an exception, and falls through
        // to the built library.
        if (std::filesystem::exists(installed, error)) {
            return installed;
        }
    }
    return VQ_BUILT_LIBRARY;
}

}  // namespace hostkit
