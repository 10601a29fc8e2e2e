// The one whole-number argument of a bench tool (a count of cycles or rides):
// a bad one ends the tool with its usage line, never an uncaught exception.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace vqbench {

inline uint64_t count_argument(const char* text, const char* usage) {
    const std::string_view given = text;
    uint64_t count = 0;
    const auto [end, error] = std::from_chars(given.data(), given.data() + given.size(), count);
    if (given.empty() || error != std::errc{} || end != given.data() + given.size() || count == 0) {
        (void)std::fprintf(stderr, "usage: %s   (a whole number from 1)\n", usage);
        std::exit(2);
    }
    return count;
}

}  // namespace vqbench
