#pragma once

#include <memory>

#include "Platform/UserDefaults.h"

// The user defaults of a benchmark: a store of its own, so that the user's preferences do not
// change what is measured, with boxes left where they are put (no snapping to the grid). Answers
// the store for the settings a benchmark adds.
inline std::shared_ptr<pf::UserDefaults> installBenchDefaults()
{
  auto defaults = std::make_shared<pf::UserDefaults>("/nonexistent/morvalis-bench-defaults.plist");
  defaults->setBool("Snap nodes to grid", false);
  pf::UserDefaults::setStandard(defaults);
  return defaults;
}
