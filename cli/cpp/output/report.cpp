/*
 * Turns byte offsets into lines and columns and writes findings as drawn diagnostics, JSON objects
 * or workflow commands. Lines answers the offset questions in two modes, over a viewed text or
 * over copied pieces, and its queries branch on copy_. render asks it for a position, the line's
 * bounds and the bytes known there, and does its cutting in offsets of the original text. A
 * position query on a viewed text moves a mutable cursor although it is const, so threads must not
 * share one Lines without a lock. The name, JSON string and workflow writers share one UTF-8
 * check, which decides the bytes to escape.
 */
#include "output/report.hpp"

#include <algorithm>
#include <cstdio>

namespace cairnmark::report {

namespace {

// UTF-8 continuation bytes have the top bits 10: in C3 A9, only A9 matches, so the pair counts as
// one character.
bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Characters in `text`, counting bytes that start a character.
size_t char_count(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char b) { return !is_continuation(b); }));
}

// `line` as shown: tabs as four spaces.
std::string shown(std::string_view line) {
  std::string out;
  for (char c : line) out += c == '\t' ? std::string("    ") : std::string(1, c);
  return out;
}

// Columns `part` takes when shown.
size_t width(std::string_view part) {
  // A tab counts once as a character and three times more here, matching the four spaces of shown;
  // the two must change together, or carets drift.
  return char_count(part) + 3 * static_cast<size_t>(std::count(part.begin(), part.end(), '\t'));
}

// The offset `count` characters before `p`, but not before `floor`.
size_t back_chars(std::string_view text, size_t p, size_t count, size_t floor) {
  // Each round drops one byte and then any continuation bytes, so `p` lands on the start of a
  // character. In a one-byte character followed by a two-byte one, going back one from 3 gives 1.
  while (p > floor && count > 0) {
    --p;
    while (p > floor && is_continuation(text[p])) --p;
    --count;
  }
  return p;
}

// The offset `count` characters after `p`, but not after `ceiling`.
size_t forward_chars(std::string_view text, size_t p, size_t count, size_t ceiling) {
  // Mirrors back_chars: a step passes a character's first byte and its continuation bytes, so a
  // cut does not split it.
  while (p < ceiling && count > 0) {
    ++p;
    while (p < ceiling && is_continuation(text[p])) ++p;
    --count;
  }
  return p;
}

constexpr const char* BOM = "\xEF\xBB\xBF";

}  // namespace

Lines::Lines(std::string_view text) : text_(text), size_(text.size()) {
  // Starting the first line after the mark keeps it out of the columns. Offsets 0 to 2 then lie
  // before the first start, which line_index and the std::min calls on starts_[line] allow for.
  starts_.push_back(text.compare(0, 3, BOM) == 0 ? 3 : 0);
  // A text that ends in a newline gets a last, empty line starting at its size: "a\n" has starts 0
  // and 2.
  for (size_t p = text.find('\n'); p != std::string_view::npos; p = text.find('\n', p + 1)) {
    starts_.push_back(p + 1);
  }
}

Lines Lines::around(std::string_view text, const std::vector<std::pair<size_t, size_t>>& places) {
  // Views `text` only during this call; what is returned holds copies.
  const Lines whole(text);
  // The byte ranges to keep, each within one line or over whole lines.
  std::vector<std::pair<size_t, size_t>> keep;
  for (auto [begin, end] : places) {
    begin = std::min(begin, text.size());
    end = std::clamp(end, begin, text.size());
    const auto [first, first_end] = whole.line_around(begin);
    const auto [last_first, last] = whole.line_around(end);
    // Only a long line is cut, and only on a side where more than WINDOW bytes lie beyond the
    // place. On a line from 0 to 10000, the place 5000 to 5010 keeps 3976 to 6034.
    const size_t from = first_end - first > LONG_LINE && begin - first > WINDOW ? begin - WINDOW : first;
    const size_t to = last - last_first > LONG_LINE && last - end > WINDOW ? end + WINDOW : last;
    keep.emplace_back(from, std::max(to, from));
  }
  // With the ranges in order of their start, a new one can only meet the last piece made, and the
  // position queries below run forwards.
  std::sort(keep.begin(), keep.end());
  Lines out;
  out.copy_ = true;
  out.size_ = text.size();
  for (const auto& [from, to] : keep) {
    // Ranges that overlap or just touch become one piece, so pieces stay disjoint and piece_of can
    // choose by start alone.
    if (!out.pieces_.empty() && from <= out.pieces_.back().begin + out.pieces_.back().text.size()) {
      Piece& last = out.pieces_.back();
      const size_t end = std::max(last.begin + last.text.size(), to);
      last.text = std::string(text.substr(last.begin, end - last.begin));
      last.line_last = whole.line_around(end).second;
      continue;
    }
    // Taken from the whole text, since a piece may begin in the middle of a line and cannot work
    // out its own line or column.
    const Position at = whole.position(from);
    out.pieces_.push_back(Piece{from, std::string(text.substr(from, to - from)), at.line - 1, at.column,
                                whole.line_around(from).first, whole.line_around(to).second, {}});
  }
  // Done after merging, when the pieces have their final text. The starts are offsets in the
  // original text, hence the added piece.begin.
  for (Piece& piece : out.pieces_) {
    for (size_t p = piece.text.find('\n'); p != std::string::npos; p = piece.text.find('\n', p + 1)) {
      piece.starts.push_back(piece.begin + p + 1);
    }
  }
  return out;
}

const Lines::Piece* Lines::piece_of(size_t offset) const {
  // Finds the first piece beginning after `offset` and steps back one. An offset before all pieces
  // gets the first; null means there are none.
  const auto after = std::upper_bound(pieces_.begin(), pieces_.end(), offset,
                                      [](size_t o, const Piece& piece) { return o < piece.begin; });
  return after == pieces_.begin() ? pieces_.empty() ? nullptr : &pieces_.front() : &*(after - 1);
}

size_t Lines::line_index(size_t offset) const {
  // The last line starting at or before `offset`.
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
  return after == starts_.begin() ? 0 : static_cast<size_t>(after - starts_.begin()) - 1;
}

Position Lines::position(size_t offset) const {
  if (copy_) {
    const Piece* piece = piece_of(offset);
    if (piece == nullptr) return Position{1, 1};
    // An offset outside the piece gets the position of the piece's nearer edge.
    offset = std::clamp(offset, piece->begin, piece->begin + piece->text.size());
    const auto after = std::upper_bound(piece->starts.begin(), piece->starts.end(), offset);
    const size_t line = piece->line + static_cast<size_t>(after - piece->starts.begin());
    // Before any line start in the piece, counting begins at its first byte with the stored
    // column; after one, at that start with column 1. If the piece begins at column 3977, a place
    // 24 characters in is at column 4001.
    const size_t from = after == piece->starts.begin() ? piece->begin : *(after - 1);
    const size_t column = after == piece->starts.begin() ? piece->column : 1;
    return Position{line + 1, column + char_count(std::string_view(piece->text).substr(from - piece->begin, offset - from))};
  }
  offset = std::min(offset, text_.size());
  const size_t line = line_index(offset);
  const size_t start = std::min(starts_[line], offset);
  // The cursor serves only if it is on this line and not past the offset. The last test catches a
  // fresh cursor at 0 when the line starts at 3, which would count the byte order mark as a
  // column.
  if (line != cursor_line_ || offset < cursor_offset_ || cursor_offset_ < start) {
    cursor_line_ = line, cursor_offset_ = start, cursor_column_ = 1;
  }
  // Only the characters since the last query are counted: asking for byte 10 and then 500 of a
  // line reads 490 bytes the second time.
  cursor_column_ += char_count(text_.substr(cursor_offset_, offset - cursor_offset_));
  cursor_offset_ = offset;
  return Position{line + 1, cursor_column_};
}

std::pair<size_t, size_t> Lines::line_around(size_t offset) const {
  if (copy_) {
    const Piece* piece = piece_of(offset);
    if (piece == nullptr) return {0, 0};
    offset = std::clamp(offset, piece->begin, piece->begin + piece->text.size());
    const auto after = std::upper_bound(piece->starts.begin(), piece->starts.end(), offset);
    // These are the bounds of the real line, even where the piece holds only a window of it, so
    // they may lie outside the copied bytes; read the text through known.
    const size_t first = after == piece->starts.begin() ? piece->line_first : *(after - 1);
    if (after == piece->starts.end()) return {first, piece->line_last};
    // The next line's start less one is the newline, and a carriage return before it is dropped
    // too.
    size_t last = *after - 1;
    if (last > first && piece->text[last - 1 - piece->begin] == '\r') --last;
    return {first, last};
  }
  offset = std::min(offset, text_.size());
  const size_t line = line_index(offset);
  const size_t first = std::min(starts_[line], offset);
  // The last line has no following start, so it runs to the end of the text.
  size_t last = line + 1 < starts_.size() ? starts_[line + 1] - 1 : text_.size();
  if (last > first && text_[last - 1] == '\r') --last;
  return {first, last};
}

std::pair<size_t, std::string_view> Lines::known(size_t at, size_t begin, size_t end) const {
  if (!copy_) {
    begin = std::min(begin, text_.size());
    return {begin, text_.substr(begin, std::max(end, begin) - begin)};
  }
  // The piece is chosen by `at`, not `begin`, because a long line can start well before the window
  // kept around the place. The offset returned may therefore be greater than `begin`, and callers
  // must index from it. The view points into this object's copy and must not outlive it.
  const Piece* piece = piece_of(at);
  if (piece == nullptr) return {begin, {}};
  const size_t piece_end = piece->begin + piece->text.size();
  const size_t from = std::clamp(begin, piece->begin, piece_end);
  const size_t to = std::clamp(end, from, piece_end);
  return {from, std::string_view(piece->text).substr(from - piece->begin, to - from)};
}

Position position(std::string_view text, size_t offset) { return Lines(text).position(offset); }

std::string render(const Diagnostic& d) {
  const Position at = d.lines->position(d.begin);
  const std::string number = std::to_string(at.line);
  // As wide as the line number, so that the bars line up under each other.
  const std::string gutter(number.size(), ' ');
  std::string out = d.level + ": " + d.headline + "\n";
  out += gutter + "--> " + shown_name(d.file) + ":" + number + ":" + std::to_string(at.column) + "\n";
  if (d.show_source) {
    const auto [line_first, line_last] = d.lines->line_around(std::min(d.begin, d.lines->size()));
    // The line's known bytes (all of it, unless it is a long one kept
    // around the place): offsets below are the text's, `text` starts at `base`.
    const auto [base, text] = d.lines->known(d.begin, line_first, line_last);
    const size_t first = base, last = base + text.size();
    // Clamping to this line cuts a span over several lines at the end of its first, and brings a
    // place on the line end back to the last byte shown.
    const size_t begin = std::clamp(d.begin, first, last);
    const size_t end = std::clamp(d.end, begin, last);
    // C++17 lambdas cannot capture structured bindings by default, so both are captured by
    // initializers. Arguments are offsets in the original text.
    const auto part = [&, base = base, text = text](size_t a, size_t b) { return text.substr(a - base, b - a); };
    // The part of the line shown: all of it, or a window around the place.
    size_t from = first, to = last;
    if (line_last - line_first > MAX_SHOWN_WIDTH) {
      const size_t budget = MAX_SHOWN_WIDTH - 6;  // room for the two `...`
      const size_t span_chars = char_count(part(begin, begin + std::min(end - begin, budget)));
      // Splits the room left by the span evenly: with a budget of 134 and a span of 10 characters,
      // 62 go before it. A span that fills the budget starts the window itself.
      from = base + back_chars(text, begin - base, span_chars < budget ? (budget - span_chars) / 2 : 0, 0);
      to = base + forward_chars(text, from - base, budget, text.size());
      // When the window reaches the end of the line, room is left over on the right; counting back
      // from the end gives it to the left.
      if (to == line_last) from = base + back_chars(text, last - base, budget, 0);
    }
    // Compared with the real line's bounds, so bytes missing from a copied piece also show as
    // dots.
    const std::string left = from > line_first ? "..." : "";
    const std::string right = to < line_last ? "..." : "";
    // Counts the dots and the widened tabs, to put the first caret under the shown place.
    const size_t indent = left.size() + width(part(from, begin));
    const size_t shown_end = std::min(end, to);
    // An empty span still gets one caret, and a long one stops where the shown text does.
    const size_t carets = std::max<size_t>(1, width(part(begin, std::max(shown_end, begin))));
    out += gutter + " |\n";
    out += number + " | " + left + shown(part(from, to)) + right + "\n";
    out += gutter + " | " + std::string(indent, ' ') + std::string(carets, '^') + "\n";
  }
  if (!d.note.empty() || !d.help.empty()) out += gutter + " |\n";
  if (!d.note.empty()) out += gutter + " = note: " + d.note + "\n";
  if (!d.help.empty()) out += gutter + " = help: " + d.help + "\n";
  return out;
}

void Json::key(std::string_view name) {
  // Each field writer comes through here first, so an empty body means the first field and needs
  // no comma. Repeated names are not detected.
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

// A string literal would convert to bool in preference to string_view; the const char* overload
// keeps it from landing here.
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

Json& Json::raw(std::string_view name, std::string_view json) {
  key(name);
  // Inserted as it is: it must be one complete JSON value, without newlines if line() is to stay
  // one line.
  body_ += json;
  return *this;
}

namespace {

// The length of the well-formed UTF-8 character at `text[i]` (a byte of
// 0x80 or more), or 0 when it starts none.
size_t utf8_length(std::string_view text, size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  // C0 and C1 could only begin overlong forms, and F5 and above lie past U+10FFFF, so they get 0,
  // as continuation bytes do.
  const size_t len = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  // A character cut off by the end of the text is refused before its missing bytes are read.
  if (len == 0 || i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if (!is_continuation(text[i + k])) return 0;
  }
  // The length is at least 2 here, so this byte exists. ED A0 80, for example, has the right shape
  // but encodes the surrogate U+D800.
  const auto d = static_cast<unsigned char>(text[i + 1]);
  // Overlong forms, surrogates and code points past U+10FFFF.
  if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0) || (c == 0xF0 && d < 0x90) || (c == 0xF4 && d >= 0x90)) {
    return 0;
  }
  return len;
}

// `text` with each byte that is not part of a UTF-8 character written by
// `escape`.
template <class Escape>
std::string escaped_bytes(std::string_view text, Escape escape) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    const size_t len = utf8_length(text, i);
    if (len == 0) {
      // Only this one byte is escaped and the scan resumes at the next, so E9 followed by an ASCII
      // letter keeps the letter.
      out += escape(c);
      continue;
    }
    out += text.substr(i, len);
    // The loop's own increment adds the last byte.
    i += len - 1;
  }
  return out;
}

std::string hex_byte(const char* format, unsigned char c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, format, c);
  return buf;
}

}  // namespace

std::string shown_name(std::string_view name) {
  return escaped_bytes(name, [](unsigned char c) { return hex_byte("\\x%02X", c); });
}

std::string uri_name(std::string_view name) {
  // The doubled percent sign is how printf writes one, so byte E9 becomes %E9.
  return escaped_bytes(name, [](unsigned char c) { return hex_byte("%%%02X", c); });
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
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
      out += hex_byte("\\u%04x", c);
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (const size_t len = utf8_length(text, i)) {
      // A valid character is copied whole, as JSON needs no escape for it.
      out += text.substr(i, len);
      i += len - 1;
    } else {
      // A byte of no character (a file name that is not UTF-8), as
      // shown_name writes it: `\xE9`.
      out += hex_byte("\\\\x%02X", c);
    }
  }
  return out + "\"";
}

std::string json_list(const std::vector<std::string>& texts) {
  std::string out = "[";
  // The comma goes before each item but the first, so an empty list gives [].
  for (size_t k = 0; k < texts.size(); ++k) out += (k > 0 ? "," : "") + json_string(texts[k]);
  return out + "]";
}

namespace {

// A workflow command's message (`property` false) or property value, escaped.
std::string github_escaped(std::string_view text, bool property) {
  std::string out;
  // One pass over the input, so the percent signs that the escapes add are not escaped again.
  // Colons and commas matter only in properties, where they act as separators.
  for (char c : text) {
    if (c == '%') out += "%25";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else if (property && c == ':') out += "%3A";
    else if (property && c == ',') out += "%2C";
    else out += c;
  }
  return out;
}

}  // namespace

std::string github_command(std::string_view level, std::string_view file, Position at,
                           std::string_view title, std::string_view message) {
  // Stray bytes are made printable first, then the command's own characters are escaped. A newline
  // in the message becomes %0A, which keeps the command on one line. `level` is written unescaped,
  // so it must be a plain command word such as "warning".
  return "::" + std::string(level) + " file=" + github_escaped(shown_name(file), true) +
         ",line=" + std::to_string(at.line) + ",col=" + std::to_string(at.column) +
         ",title=" + github_escaped(shown_name(title), true) + "::" + github_escaped(shown_name(message), false) + "\n";
}

}  // namespace cairnmark::report
