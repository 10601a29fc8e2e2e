// `vq-fleet merge`: joins the output directories of the N shards of one
// run into the directory a one-process run would have written, byte for
// byte: the rows interleaved by their index, the totals added.
#pragma once

#include <filesystem>
#include <vector>

#include "fleet/outputs/fleet_totals.h"

namespace fleet {

// Throws input_error when the directories are not all the shards of one
// complete run (each shard once, the same inputs), output_error when the
// merged files cannot be written.
fleet_totals merge_runs(const std::vector<std::filesystem::path>& shards, const std::filesystem::path& out_dir,
                        const std::filesystem::path& report);

}  // namespace fleet
