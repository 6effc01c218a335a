// The small words every verb's output is made of: counts with their noun,
// columns padded to a width, and a use as the tool names it.
#pragma once

#include <cstddef>
#include <string>

#include "scan/uses.hpp"

namespace cairnmark::words {

// "1 file", "3 files".
std::string plural(size_t n, const char* one, const char* many);

// `s` with spaces after it up to `width` characters (bytes), or as it is.
std::string padded(const std::string& s, size_t width);

// How a use is shown in explain's table, matrix's list and the uses fix
// left: `since(1.70)`, `attr(since(1.70), ..)`, `cfg!(stable)`.
std::string shown_use(const uses::Use& use, const uses::Reading& reading);

}  // namespace cairnmark::words
