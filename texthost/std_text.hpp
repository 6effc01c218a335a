// The core's texts (text.hpp) as the standard library's, for the tools and
// tests, which work in std::string. Passing the other way needs nothing: a
// Str or a String takes a std::string or std::string_view as it is.
#pragma once

#include <string>
#include <string_view>

#include "text.hpp"

namespace cairnmark {

inline std::string_view std_view(Str text) { return std::string_view(text.data(), text.size()); }
inline std::string std_string(Str text) { return std::string(text.data(), text.size()); }

}  // namespace cairnmark
