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
//
// A Lines either views a whole text, which must outlive it, or holds a copy
// of the lines around a few places of a text (Lines::around), so that the
// text itself can go: then positions and source lines are known at those
// places only.
class Lines {
 public:
  explicit Lines(std::string_view text);

  // The lines of `text` that the byte ranges `places` touch, copied: each
  // line whole, or on a line longer than LONG_LINE bytes a window of
  // WINDOW bytes either side of the place, wide enough for what render
  // shows of a long line.
  static Lines around(std::string_view text, const std::vector<std::pair<size_t, size_t>>& places);
  static constexpr size_t LONG_LINE = 4096;
  static constexpr size_t WINDOW = 1024;

  Position position(size_t offset) const;
  // The line holding `offset`: its first byte and one past its last,
  // without the line end.
  std::pair<size_t, size_t> line_around(size_t offset) const;
  // The bytes of [begin, end) that are known, as the text's offset of the
  // first of them and their text: all of them for a whole text; for a copy,
  // those of the one piece kept around the place `at`.
  std::pair<size_t, std::string_view> known(size_t at, size_t begin, size_t end) const;
  // The size of the text (of the whole text, also for a copy).
  size_t size() const { return size_; }

 private:
  Lines() = default;
  size_t line_index(size_t offset) const;
  // A piece of a text kept by `around`: its bytes from `begin`, the 0-based
  // line and 1-based column of `begin`, and where `begin`'s line starts and
  // where the piece's last line ends (without the line end).
  struct Piece {
    size_t begin;
    std::string text;
    size_t line;
    size_t column;
    size_t line_first;
    size_t line_last;
    std::vector<size_t> starts;  // the lines starting inside the piece, after `begin`
  };
  const Piece* piece_of(size_t offset) const;

  std::string_view text_;
  size_t size_ = 0;
  std::vector<size_t> starts_;  // the first byte of each line (whole text)
  std::vector<Piece> pieces_;   // a copy: in order, not overlapping
  bool copy_ = false;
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

// A name as shown (a file name, which on POSIX is bytes and need not be
// UTF-8): each byte that is no part of a UTF-8 character as `\xE9`, the
// way Rust and git show such bytes; valid UTF-8 passes unchanged.
std::string shown_name(std::string_view name);
// The same for a URI (SARIF's artifact location): such bytes as `%E9`.
std::string uri_name(std::string_view name);

// `text` as a JSON string literal, quotes included; a byte that is no part
// of a UTF-8 character is written as shown_name writes it (`\xE9`, the
// JSON string "\\xE9").
std::string json_string(std::string_view text);

// `texts` as a JSON array of strings, on one line.
std::string json_list(const std::vector<std::string>& texts);

// A GitHub Actions workflow command, `::level file=F,line=L,col=C,title=T::message`,
// its parts escaped as the runner reads them.
std::string github_command(std::string_view level, std::string_view file, Position at,
                           std::string_view title, std::string_view message);

}  // namespace cairnmark::report
