// Scripts of a test's own added to the shipped page of a bundle copy, after
// the page's own script (the page may load files from its own folder only),
// and the reports they write to the console, which reach standard error
// with --verbose.
#pragma once

#include <string>
#include <vector>

#include "support/app_runner.h"

namespace tarsel::test {

// The folder of the accessibility tools and probes (tests/a11y).
std::string a11yDir();

// Copies each file into the page folder under its own name and loads them,
// in this order, after the page's script.
void addPageScripts(const TestBundle& bundle, const std::vector<std::string>& files);

// The text between the last `marker` in `text` and the `end` after it;
// empty when there is no such report.
std::string lastReport(const std::string& text, const std::string& marker, const std::string& end);

}  // namespace tarsel::test
