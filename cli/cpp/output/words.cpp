/*
 * Builds short display strings from counts, text and uses, keeping no state between calls.
 */
#include "output/words.hpp"

namespace cairnmark::words {

std::string plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string padded(const std::string& s, size_t width) {
  // The comparison guards the subtraction, which is unsigned and would wrap for an `s` longer than
  // `width`.
  return s + std::string(width > s.size() ? width - s.size() : 0, ' ');
}

std::string shown_use(const uses::Use& use, const uses::Reading& reading) {
  if (use.form == uses::Form::Cfg) return "cfg!(" + reading.text + ")";
  if (use.macro == "attr") return "attr(" + reading.text + ", ..)";
  return reading.text;
}

}  // namespace cairnmark::words
