// How the command-line tool shows what it found: source positions as line
// and column, diagnostics drawn as rustc draws them (a headline, the
// location, the source line with a caret under the place, a help line), and
// JSON objects one to a line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cairnmark::report {

// A 1-based line and column; the column counts characters, not bytes.
struct Position {
  size_t line;
  size_t column;
};

// The position of byte `offset` in `text`.
Position position(std::string_view text, size_t offset);

// One diagnostic as rustc prints it:
//   warning: <headline>
//     --> <file>:<line>:<column>
//      |
//   12 | <the source line>
//      | ^^^^
//      |
//      = help: <help>
// The caret covers bytes [begin, end) of `text`, cut at the end of the first
// line; the source line is left out when `show_source` is false (the
// position is still read from `text`). No help line when `help` is empty.
struct Diagnostic {
  std::string level;  // "warning", "error", "note"
  std::string headline;
  std::string file;
  std::string_view text;
  size_t begin;
  size_t end;
  std::string help;
  bool show_source = true;
};

std::string render(const Diagnostic& d);

// A JSON object, its fields in the order added, written on one line.
class Json {
 public:
  Json& field(std::string_view name, std::string_view value);
  Json& field(std::string_view name, const char* value) { return field(name, std::string_view(value)); }
  Json& field(std::string_view name, size_t value);
  Json& field(std::string_view name, bool value);
  Json& null(std::string_view name);
  std::string line() const { return "{" + body_ + "}\n"; }

 private:
  void key(std::string_view name);
  std::string body_;
};

// `text` as a JSON string literal, quotes included; bytes that are not UTF-8
// become U+FFFD.
std::string json_string(std::string_view text);

}  // namespace cairnmark::report
