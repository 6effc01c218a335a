/*
 * Turns byte offsets into line and column, draws diagnostics as text, and builds JSON objects.
 * Rendering finds the position first, then cuts out the source line and measures the caret row in
 * displayed columns, so the measuring helpers must agree with how the line is printed. The JSON
 * side grows one body string, with all text passing through the same escaper.
 */
#include "report.hpp"

#include <algorithm>
#include <cstdio>

namespace cairnmark::report {

namespace {

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Characters in `text`, counting bytes that start a character.
size_t char_count(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char b) { return !is_continuation(b); }));
}

// The line of `text` around `offset`: its first byte and one past its last,
// without the line end.
std::pair<size_t, size_t> line_around(std::string_view text, size_t offset) {
  // The search starts before `offset`, so a newline at `offset` belongs to the line it ends. In
  // "ab\ncd", offset 2 gives {0, 2} and offset 3 gives {3, 5}.
  const size_t start = offset == 0 ? 0 : text.rfind('\n', offset - 1);
  const size_t first = start == std::string_view::npos || offset == 0 ? 0 : start + 1;
  size_t last = text.find('\n', offset);
  if (last == std::string_view::npos) last = text.size();
  if (last > first && text[last - 1] == '\r') --last;
  return {first, last};
}

// `line` as shown: tabs as four spaces.
std::string shown(std::string_view line) {
  std::string out;
  for (char c : line) out += c == '\t' ? std::string("    ") : std::string(1, c);
  return out;
}

// Columns `part` takes when shown.
size_t width(std::string_view part) {
  // A tab already counts as one character; three more make the four spaces that `shown` prints.
  // Change both together.
  return char_count(part) + 3 * static_cast<size_t>(std::count(part.begin(), part.end(), '\t'));
}

}  // namespace

Position position(std::string_view text, size_t offset) {
  // An offset past the end is taken as the end of the text.
  offset = std::min(offset, text.size());
  const std::string_view before = text.substr(0, offset);
  const size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
  const size_t newline = before.rfind('\n');
  const size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
  return Position{line, 1 + char_count(before.substr(line_start))};
}

std::string render(const Diagnostic& d) {
  const Position at = position(d.text, d.begin);
  const std::string number = std::to_string(at.line);
  // As wide as the line number, so the bars line up under it.
  const std::string gutter(number.size(), ' ');
  std::string out = d.level + ": " + d.headline + "\n";
  out += gutter + "--> " + d.file + ":" + number + ":" + std::to_string(at.column) + "\n";
  if (d.show_source) {
    const auto [first, last] = line_around(d.text, std::min(d.begin, d.text.size()));
    const std::string_view line = d.text.substr(first, last - first);
    // `last` can lie before `d.begin`, as when that is the newline of a "\r\n". Capping it here
    // also keeps the bounds of the clamp below in order.
    const size_t begin = std::min(d.begin, last);
    const size_t end = std::clamp(d.end, begin, last);
    const size_t indent = width(d.text.substr(first, begin - first));
    // An empty span still gets one caret. For "\tfoo" with bytes 1 to 4, the indent is 4 and the
    // carets 3.
    const size_t carets = std::max<size_t>(1, width(d.text.substr(begin, end - begin)));
    out += gutter + " |\n";
    out += number + " | " + shown(line) + "\n";
    out += gutter + " | " + std::string(indent, ' ') + std::string(carets, '^') + "\n";
  }
  if (!d.help.empty()) {
    out += gutter + " |\n";
    out += gutter + " = help: " + d.help + "\n";
  }
  return out;
}

void Json::key(std::string_view name) {
  // An empty body means this is the first field. Names are not checked for repeats.
  if (!body_.empty()) body_ += ",";
  body_ += json_string(name) + ":";
}

Json& Json::field(std::string_view name, std::string_view value) {
  key(name);
  body_ += json_string(value);
  return *this;
}

Json& Json::field(std::string_view name, size_t value) {
  key(name);
  body_ += std::to_string(value);
  return *this;
}

Json& Json::field(std::string_view name, bool value) {
  key(name);
  body_ += value ? "true" : "false";
  return *this;
}

Json& Json::null(std::string_view name) {
  key(name);
  body_ += "null";
  return *this;
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, since a negative char would pass the `c < 0x20` test below.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // A well-formed multi-byte character passes; anything else is U+FFFD.
      const size_t len = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
      // Bytes from 0xF5 up get length 3 above and are refused here. The size test must precede the
      // loop, which reads up to `len - 1` bytes ahead.
      bool ok = len > 0 && c < 0xF5 && i + len <= text.size();
      for (size_t k = 1; ok && k < len; ++k) ok = is_continuation(text[i + k]);
      if (ok) {
        out += text.substr(i, len);
        // The loop's own `++i` steps over the last byte.
        i += len - 1;
      } else {
        // Just one byte is consumed, so a cut-off E2 82 gives two U+FFFD.
        out += "\xEF\xBF\xBD";
      }
    }
  }
  return out + "\"";
}

}  // namespace cairnmark::report
