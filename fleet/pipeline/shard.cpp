/*
 * Parses "K/N" text strictly: both numbers must be whole, and K must name one of the N shards.
 */
#include "fleet/pipeline/shard.h"

#include <charconv>

namespace fleet {

std::optional<shard_spec> parse_shard(std::string_view text) {
    const size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    const auto number = [](std::string_view digits) -> std::optional<uint64_t> {
        uint64_t value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // from_chars stops without an error at the first non-digit, so the end check is what turns
        // away "3x", or the "2/3" left over from "1/2/3".
        if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) {
            return std::nullopt;
        }
        return value;
    };
    const auto index = number(text.substr(0, slash));
    const auto count = number(text.substr(slash + 1));
    // Zero is refused because holds() divides by the count.
    if (!index || !count || *count == 0 || *index >= *count) {
        return std::nullopt;
    }
    return shard_spec{*index, *count};
}

}  // namespace fleet
