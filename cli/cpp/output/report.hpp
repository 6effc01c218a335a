// How the command-line tool shows what it found: source positions as line
// and column (from an index of the lines, built once per file), diagnostics
// drawn as rustc draws them (a headline, the location, the source line,
// cut around the place when it is long, with a caret under it, a help
// line), JSON objects one to a line, and GitHub workflow commands.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cairnmark::report {

// A 1-based line and column; the column counts characters, not bytes, and
// not a byte order mark at the start of the text, as rustc counts.
struct Position {
  size_t line;
  size_t column;
};

// The lines of one text. Positions cost a binary search and the characters
// between the line's start (or the last position asked on the same line)
// and the offset, so positions asked in order along a long line cost that
// line once.
class Lines {
 public:
  explicit Lines(std::string_view text);

  std::string_view text() const { return text_; }
  Position position(size_t offset) const;
  // The line holding `offset`: its first byte and one past its last,
  // without the line end.
  std::pair<size_t, size_t> line_around(size_t offset) const;

 private:
  size_t line_index(size_t offset) const;

  std::string_view text_;
  std::vector<size_t> starts_;  // the first byte of each line
  // The last position asked: on line `cursor_line_`, byte `cursor_offset_`
  // is character `cursor_column_` (1-based).
  mutable size_t cursor_line_ = 0, cursor_offset_ = 0, cursor_column_ = 1;
};

// The position of byte `offset` in `text` (indexing it: for one position).
Position position(std::string_view text, size_t offset);

// The widest source line shown whole, in characters; a longer one is cut
// around the place, with `...` where it is cut, as rustc cuts it.
inline constexpr size_t MAX_SHOWN_WIDTH = 140;

// One diagnostic as rustc prints it:
//   warning: <headline>
//     --> <file>:<line>:<column>
//      |
//   12 | <the source line>
//      | ^^^^
//      |
//      = note: <note>
//      = help: <help>
// The caret covers bytes [begin, end) of the text, cut at the end of the
// first line; the source line is left out when `show_source` is false (the
// position is still read from the text). No note or help line when empty.
struct Diagnostic {
  std::string level;  // "warning", "error", "note"
  std::string headline;
  std::string file;
  const Lines* lines;  // of the file's text
  size_t begin;
  size_t end;
  std::string help;
  bool show_source = true;
  std::string note;
};

std::string render(const Diagnostic& d);

// A JSON object, its fields in the order added, written on one line.
class Json {
 public:
  Json& field(std::string_view name, std::string_view value);
  Json& field(std::string_view name, const char* value) { return field(name, std::string_view(value)); }
  Json& field(std::string_view name, const std::string& value) { return field(name, std::string_view(value)); }
  Json& field(std::string_view name, size_t value);
  Json& field(std::string_view name, bool value);
  Json& null(std::string_view name);
  // A value already written as JSON: an object or an array.
  Json& raw(std::string_view name, std::string_view json);
  std::string object() const { return "{" + body_ + "}"; }
  std::string line() const { return object() + "\n"; }

 private:
  void key(std::string_view name);
  std::string body_;
};

// `text` as a JSON string literal, quotes included; bytes that are not UTF-8
// become U+FFFD.
std::string json_string(std::string_view text);

// `texts` as a JSON array of strings, on one line.
std::string json_list(const std::vector<std::string>& texts);

// A GitHub Actions workflow command, `::level file=F,line=L,col=C,title=T::message`,
// its parts escaped as the runner reads them.
std::string github_command(std::string_view level, std::string_view file, Position at,
                           std::string_view title, std::string_view message);

}  // namespace cairnmark::report
