// A deterministic part of the trips: shard K of N holds the trips whose
// index in the input (counted from 0 over all files, skipped trips
// included) leaves K when divided by N. No shard needs to know how many
// trips there are, and every trip lands in exactly one shard.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace fleet {

struct shard_spec {
    uint64_t index = 0;  // K, from 0
    uint64_t count = 1;  // N
    [[nodiscard]] bool holds(uint64_t trip_index) const { return trip_index % count == index; }
};

// "K/N" with 0 <= K < N; nullopt otherwise.
std::optional<shard_spec> parse_shard(std::string_view text);

}  // namespace fleet
