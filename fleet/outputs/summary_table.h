// The fleet summary as a plain-text table: summary.txt, and what run and
// merge print at the end.
#pragma once

#include <string>

#include "fleet/outputs/fleet_totals.h"

namespace fleet {

std::string summary_table(const fleet_totals& totals);

}  // namespace fleet
