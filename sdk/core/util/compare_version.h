// Dotted firmware versions ("24.07.03.00") as the firmware gates compare them.
#pragma once

#include <string>

// Compares the first four parts of a and b, each taken as a byte: -1, 0 or 1.
// -1 also when a has fewer than four parts or a part that is not a number, so
// a gate that refuses -1 refuses every version it cannot read. Missing parts
// of b count as 0.
int CompareVersion(const std::string& a, const std::string& b);
