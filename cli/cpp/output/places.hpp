// Where a use or a part not searched is, as each of audit's and explain's
// formats shows it: the bytes a diagnostic covers, the JSON of a place and
// of a use, and the note of a part not searched in any format.
#pragma once

#include <string>
#include <utility>

#include "cli.hpp"
#include "output/report.hpp"
#include "scan/analysis.hpp"

namespace cairnmark::cli {

// The bytes a diagnostic covers: from `begin` to `end`, or the whole use
// when they are the call site.
std::pair<size_t, size_t> extent(const analysis::File& file, const analysis::Found& u, Span begin, Span end);

report::Json located_json(const std::string& file, report::Position at);

report::Json use_json(const analysis::File& file, const analysis::Found& u);

// What a use under `cfg_attr` adds to its message.
std::string cfg_attr_note(const uses::Use& use);

// `message` with the note of a use under `cfg_attr`, if it is one.
std::string with_note(const std::string& message, const uses::Use& use);

report::Position skipped_position(const analysis::Skipped& s);

// A part not searched, as `format` shows it (nothing for SARIF, which
// gathers them into its one document).
std::string skipped_output(const analysis::Skipped& s, Format format);

}  // namespace cairnmark::cli
