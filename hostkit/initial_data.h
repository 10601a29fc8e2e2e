// The writable data of a loaded controller instance as it was right after
// load, so the same instance can start over as if freshly loaded.
//
// The controller keeps all its state in module-level variables, which live
// in the library's writable, non-RELRO load segments (.data, .bss and what
// instrumentation adds there). Copying those bytes back is the whole of a
// fresh start; the code, the relocated RELRO part and the loader's own
// bookkeeping never change after load. Used by controller_library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hostkit {

class initial_data {
public:
    // Takes the snapshot of the library behind `dl_handle`, a dlopen handle.
    explicit initial_data(void* dl_handle);

    // Writes the snapshot back. No controller may be running in the instance.
    void restore() const;

private:
    struct segment {
        uintptr_t address = 0;
        std::vector<uint8_t> bytes;
    };
    std::vector<segment> segments_;
};

}  // namespace hostkit
