/*
 * Judges a library's bytes in three steps, each giving an empty string to pass or a short reason
 * to refuse: identity, then kind, then extent. The order matters, because the header fields are
 * used only once the identification bytes show this machine's class and byte order, and the
 * program headers are read only once their table is known to fit. The first problem found is the
 * one reported.
 */
#include "hostkit/library_image.h"

#include <elf.h>
#include <link.h>

#include <bit>
#include <cstring>
#include <string>

#include <fmt/core.h>

namespace hostkit {

namespace {

constexpr unsigned char CLASS = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char HOST_BYTE_ORDER = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;

// Copies the header out because the bytes at an offset need not be aligned for it. It checks no
// bounds, so callers prove first that the whole header lies inside the buffer.
template <class Header>
Header read_at(const char* bytes, size_t offset) {
    Header header{};
    std::memcpy(&header, bytes + offset, sizeof header);
    return header;
}

// A table of `count` entries of `entry_size` bytes at `offset` lies inside the file.
bool table_fits(uint64_t offset, uint64_t count, uint64_t entry_size, size_t size) {
    // Subtracting after the comparison and dividing instead of multiplying keep huge header values
    // from wrapping round. With size 1000, offset 900 and 56-byte entries, 100 / 56 leaves room
    // for one entry, so a count of 2 fails.
    return offset <= size && count <= (size - offset) / (entry_size == 0 ? 1 : entry_size);
}

std::string truncated(uint64_t needed, size_t size) {
    return fmt::format("is truncated: it needs {} bytes and the file holds {}", needed, size);
}

// What the identification bytes say: an ELF file, of this machine's class and byte order.
std::string identity_problem(const char* bytes, size_t size) {
    // The size test comes first so that memcmp stays inside a very short buffer.
    if (size < EI_NIDENT || std::memcmp(bytes, ELFMAG, SELFMAG) != 0) {
        return size == 0 ? "is empty" : "is not a shared library (no ELF header)";
    }
    if (static_cast<unsigned char>(bytes[EI_CLASS]) != CLASS) {
        return fmt::format("is built for {}-bit machines", CLASS == ELFCLASS64 ? 32 : 64);
    }
    if (static_cast<unsigned char>(bytes[EI_DATA]) != HOST_BYTE_ORDER) {
        return "is built for the other byte order";
    }
    return "";
}

// What the header says: a shared library for this machine.
std::string kind_problem(const ElfW(Ehdr) & header) {
    if (header.e_type != ET_DYN) {
        return header.e_type == ET_EXEC  ? "is a program, not a shared library"
               : header.e_type == ET_REL ? "is an object file, not a shared library"
                                         : "is not a shared library";
    }
#if defined(__x86_64__)
    if (header.e_machine != EM_X86_64) {
        return fmt::format("is built for another machine (ELF machine {})", header.e_machine);
    }
#elif defined(__aarch64__)
    if (header.e_machine != EM_AARCH64) {
        return fmt::format("is built for another machine (ELF machine {})", header.e_machine);
    }
#endif
    return "";
}

// Every segment the loader maps, and the section table, inside the file.
std::string extent_problem(const char* bytes, size_t size, const ElfW(Ehdr) & header) {
    if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0) {
        return "has no usable program headers";
    }
    if (!table_fits(header.e_phoff, header.e_phnum, header.e_phentsize, size)) {
        return truncated(header.e_phoff + uint64_t{header.e_phnum} * header.e_phentsize, size);
    }
    for (size_t i = 0; i < header.e_phnum; ++i) {
        const auto segment = read_at<ElfW(Phdr)>(bytes, header.e_phoff + i * sizeof(ElfW(Phdr)));
        // p_filesz counts only bytes stored in the file; p_memsz may be larger, since .bss is
        // zero-filled at load.
        if (segment.p_offset > size || segment.p_filesz > size - segment.p_offset) {
            return truncated(segment.p_offset + segment.p_filesz, size);
        }
    }
    // A library stripped of its section table, with e_shnum 0, still passes.
    if (header.e_shnum > 0 && !table_fits(header.e_shoff, header.e_shnum, header.e_shentsize, size)) {
        return truncated(header.e_shoff + uint64_t{header.e_shnum} * header.e_shentsize, size);
    }
    return "";
}

}  // namespace

std::string library_image_problem(const char* bytes, size_t size) {
    if (std::string problem = identity_problem(bytes, size); !problem.empty()) {
        return problem;
    }
    if (size < sizeof(ElfW(Ehdr))) {
        return truncated(sizeof(ElfW(Ehdr)), size);
    }
    const auto header = read_at<ElfW(Ehdr)>(bytes, 0);
    if (std::string problem = kind_problem(header); !problem.empty()) {
        return problem;
    }
    return extent_problem(bytes, size, header);
}

}  // namespace hostkit
