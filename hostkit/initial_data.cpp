/*
 * Saves the writable memory of a loaded library and writes it back on request. The constructor
 * takes the load address from the loader's link map, finds the program headers of the object at
 * that address, and copies what can still change in its writable segments. restore() writes those
 * bytes to the same absolute addresses, so the library must still be loaded then.
 */
#include "hostkit/initial_data.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>

#include "hostkit/controller_library.h"

namespace hostkit {

namespace {

struct address_range {
    uintptr_t begin = 0;
    uintptr_t end = 0;
};

struct segment_search {
    uintptr_t load_address = 0;
    bool found = false;
    std::vector<address_range> writable;
    address_range relro;
};

int find_segments(dl_phdr_info* info, size_t /*size*/, void* data) {
    auto& search = *static_cast<segment_search*>(data);
    // Returning 0 makes dl_iterate_phdr go on to the next object; the 1 below ends the walk at the
    // match.
    if (info->dlpi_addr != search.load_address) {
        return 0;
    }
    search.found = true;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        const uintptr_t begin = info->dlpi_addr + header.p_vaddr;
        // The size in memory, not in the file, so zero-initialized variables are covered too.
        const address_range range{begin, begin + header.p_memsz};
        if (header.p_type == PT_LOAD && (header.p_flags & PF_W) != 0) {
            search.writable.push_back(range);
        } else if (header.p_type == PT_GNU_RELRO) {
            search.relro = range;
        }
    }
    return 1;
}

uintptr_t page_down(uintptr_t address) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // The page size is a power of two, so the mask clears the offset within the page: with
    // 4096-byte pages, 0x5234 becomes 0x5000.
    return address & ~(page - 1);
}

// The loader makes [page_down(relro.begin), page_down(relro.end)) read-only
// after relocation; everything of a writable segment from there on may change.
address_range changeable_part(address_range segment, address_range relro) {
    // With 4096-byte pages, a segment 0x3d80-0x5100 and a relro range 0x3d80-0x4000 leave
    // 0x4000-0x5100. Writing below that in restore() would fault. A library without a relro header
    // has the range 0-0, which overlaps nothing, and keeps the whole segment.
    if (relro.end > segment.begin && relro.begin < segment.end) {
        segment.begin = std::max(segment.begin, page_down(relro.end));
    }
    return segment;
}

// Byte by byte through a volatile pointer: the copy crosses the redzones a
// sanitizer puts between the library's globals, which an intercepted memcpy
// would report, and volatile keeps the compiler from making it one.
__attribute__((no_sanitize("address"))) void copy_from_library(uintptr_t from, std::vector<uint8_t>& to) {
    const auto* library_bytes = reinterpret_cast<const volatile uint8_t*>(from);
    for (size_t i = 0; i < to.size(); ++i) {
        to[i] = library_bytes[i];
    }
}

__attribute__((no_sanitize("address"))) void copy_into_library(const std::vector<uint8_t>& from, uintptr_t to) {
    auto* library_bytes = reinterpret_cast<volatile uint8_t*>(to);
    for (size_t i = 0; i < from.size(); ++i) {
        library_bytes[i] = from[i];
    }
}

}  // namespace

initial_data::initial_data(void* dl_handle) {
    link_map* map = nullptr;
    if (dlinfo(dl_handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
        throw load_error("cannot find where the controller library was loaded");
    }
    segment_search search;
    search.load_address = map->l_addr;
    dl_iterate_phdr(find_segments, &search);
    if (!search.found) {
        throw load_error("cannot find the controller library's load segments");
    }
    for (const address_range& writable : search.writable) {
        const address_range part = changeable_part(writable, search.relro);
        // A segment that is read-only throughout has nothing to save, and a begin past the end
        // would wrap the unsigned size below to a huge number.
        if (part.end <= part.begin) {
            continue;
        }
        segment kept;
        kept.address = part.begin;
        kept.bytes.resize(part.end - part.begin);
        copy_from_library(kept.address, kept.bytes);
        segments_.push_back(std::move(kept));
    }
}

void initial_data::restore() const {
    for (const segment& kept : segments_) {
        copy_into_library(kept.bytes, kept.address);
    }
}

}  // namespace hostkit
