/*
 * Maps the spans of a use to byte offsets of its file and builds the JSON fields, notes and
 * messages that say where something was found or not searched. use_json extends the object that
 * located_json starts, and with_note joins what cfg_attr_note returns, so shared fields and
 * wording have one source. skipped_output works out the position first and then branches on the
 * format.
 */
#include "output/places.hpp"

namespace cairnmark::cli {

std::pair<size_t, size_t> extent(const analysis::File& file, const analysis::Found& u, Span begin, Span end) {
  // The call site stands for the use as a whole, so its own bounds are taken.
  if (begin == Span::call_site()) return {u.begin, u.end};
  const std::optional<text_host::Range> b = analysis::range(file, begin);
  const std::optional<text_host::Range> e = analysis::range(file, end);
  const size_t first = b ? b->begin : u.begin;
  // If only `begin` has a range, the extent ends with it; if neither has one, it is empty at
  // u.begin.
  return {first, e ? e->end : b ? b->end : first};
}

report::Json located_json(const std::string& file, report::Position at) {
  report::Json json;
  json.field("file", file).field("line", at.line).field("column", at.column);
  return json;
}

report::Json use_json(const analysis::File& file, const analysis::Found& u) {
  report::Json json = located_json(file.path, u.at);
  json.field("macro", u.use.macro).field("selector", u.reading.text);
  // The field is left out, not written empty, for a use without cfg_attr.
  if (!u.use.cfg_attr.empty()) json.field("cfg_attr", u.use.cfg_attr);
  return json;
}

std::string cfg_attr_note(const uses::Use& use) {
  return use.cfg_attr.empty() ? "" : "it applies only where `" + use.cfg_attr + "` holds";
}

std::string with_note(const std::string& message, const uses::Use& use) {
  const std::string note = cfg_attr_note(use);
  return note.empty() ? message : message + "; " + note;
}

report::Position skipped_position(const analysis::Skipped& s) {
  // Without a file there is no line index to ask, so 1:1 stands in.
  return s.file ? s.file->lines->position(s.offset) : report::Position{1, 1};
}

std::string skipped_output(const analysis::Skipped& s, Format format) {
  const report::Position at = skipped_position(s);
  switch (format) {
    case Format::Json:
      return located_json(s.path, at).field("skipped", true).field("message", s.message).line();
    case Format::Github:
      return report::github_command("warning", s.path, at, "cairnmark: not searched", s.message);
    case Format::Sarif:
      return "";  // gathered into the one SARIF document instead
    case Format::Human:
      break;
  }
  // Not a place in a file's text: only the path.
  if (s.file == nullptr) return "warning: " + s.message + "\n --> " + report::shown_name(s.path) + "\n\n";
  // The line at fault is not shown: it may not be text.
  const report::Lines none("");
  const report::Lines& lines = s.file ? *s.file->lines : none;
  // Begin and end are both s.offset, as only the position is needed; the added newline leaves a
  // blank line after the diagnostic.
  return report::render(report::Diagnostic{"warning", s.message, s.path, &lines, s.offset, s.offset, "", false, ""}) + "\n";
}

}  // namespace cairnmark::cli
