// What a run asks of the engine: a conversion, or an analysis only. The
// quit guard and the logout inhibition hold only during a conversion, so a
// conversion must never be taken for an analysis: when in doubt, a run is a
// conversion.
#pragma once

#include <string>
#include <vector>

namespace tarsel::app {

// "analyse" when `args` ask for a dry run beyond doubt, otherwise "convert".
// "--dry-run" counts only where no option can take it as its value: before
// any "--", and either first or after an argument that is not an option
// (does not begin with "-").
std::string runKind(const std::vector<std::string>& args);

}  // namespace tarsel::app
