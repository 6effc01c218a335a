// `cargo cairnmark explain`: what one compiler keeps of every use, as a
// table or JSON.

#include <algorithm>

#include "date.hpp"
#include "time.hpp"
#include "output/places.hpp"
#include "output/words.hpp"
#include "toolchains/names.hpp"
#include "verbs/explain.hpp"
#include "verbs/run.hpp"

namespace cairnmark::cli {

namespace {

// What the answers rest on that the user may not expect: a compiler not out
// yet, or older than a package's rust-version (Cargo refuses to build the
// package with it).
std::vector<std::string> compiler_notes(const Version& compiler, const Packages& p, Date today) {
  std::vector<std::string> out;
  if (std::optional<std::string> note = names::not_released_note(compiler, today)) out.push_back(*note);
  // The channel is dropped, leaving minor and patch to compare. Against a rust-version of 1.63, a
  // 1.62.1 compiler gets the note, while 1.63.0-nightly counts as 1.63.0 and gets none.
  const ReleaseNumber release{compiler.minor, compiler.patch};
  for (const package::Package* pkg : p.selected) {
    if (!pkg->rust_version) continue;
    const std::optional<ReleaseNumber> floor = package::parse_release(*pkg->rust_version);
    if (floor && release < *floor) {
      out.push_back(names::compiler_name(compiler) + " is older than the rust-version " + *pkg->rust_version +
                    " of package `" + pkg->name + "`: Cargo does not build the package with it");
    }
  }
  return out;
}

}  // namespace

using words::padded;
using words::plural;
using words::shown_use;

// Settles the compiler before any source is analyzed, so a name it cannot resolve ends the run
// early. JSON lines are then built use by use, while table rows are kept until all are known,
// because the column widths depend on them. Uses in error are reported and counted but leave the
// status at EXIT_OK.
Output run_explain(const Request& o, const Packages& p, const Host& host) {
  // One date serves both for reading the compiler's name and for the not-released note, so the two
  // agree even if the run crosses midnight.
  const Date today = time::today();
  // Starts as an empty error only because a Result must hold something; both branches below
  // replace it or return.
  Result<names::Named, std::string> named = std::string();
  if (o.rustc.value_or("") == "current") {
    const Current current = host.current_compiler();
    if (!current.version) return Output{EXIT_USAGE, "", "error: cannot tell the current compiler: " + current.error + "\n"};
    named = names::Named{*current.version, ""};
  } else {
    named = names::parse_compiler(o.rustc.value_or(""), today);
  }
  if (!named.ok()) return Output{EXIT_USAGE, "", "error: " + named.error() + "\n"};
  const Result<Version, std::string> compiler = named.value().version;
  const std::vector<std::string> notes = compiler_notes(compiler.value(), p, today);
  const analysis::Analysis a = analysis::analyze(p.selected, p.metadata.workspace_root, {o.max_file_size, 0});
  const bool json = o.format == Format::Json;
  Output output{EXIT_OK, "", ""};
  std::string skipped;
  for (const analysis::Skipped& s : a.skipped) skipped += skipped_output(s, o.format);
  std::vector<std::array<std::string, 3>> rows;  // location, use, outcome
  size_t holding = 0, failing = 0, errors = 0, not_evaluated = 0;
  for (const auto& file : a.files) {
    for (const analysis::Found& u : file->uses) {
      const explain::Outcome outcome = explain::judge(u.use, u.reading, compiler.value());
      // The conditional picks which counter to increment. Testing outcome.holds asks whether there
      // is an answer, and *outcome.holds reads it: an answer of false adds to failing, while no
      // answer adds to not_evaluated or errors.
      if (outcome.holds) ++(*outcome.holds ? holding : failing);
      else ++(outcome.not_evaluated ? not_evaluated : errors);
      const std::string message = with_note(outcome.message, u.use);
      if (json) {
        report::Json line = use_json(*file, u);
        if (outcome.holds) {
          line.field("holds", *outcome.holds);
        } else {
          // null rather than false, so that a reader can tell a use without an answer from one
          // whose selector does not hold.
          line.null("holds");
        }
        if (outcome.not_evaluated) line.field("not_evaluated", true);
        output.out += line.field("message", message).line();
        continue;
      }
      const std::string location = file->path + ":" + std::to_string(u.at.line) + ":" + std::to_string(u.at.column);
      rows.push_back({location, shown_use(u.use, u.reading), outcome.holds || outcome.not_evaluated ? message : "error: " + message});
    }
  }
  if (json) {
    report::Json counts;
    counts.field("uses", a.uses).field("files", files_with_uses(a)).field("searched", a.files.size()).field("holds", holding).field("does_not_hold", failing);
    counts.field("errors", errors).field("not_evaluated", not_evaluated).field("skipped", a.skipped.size());
    counts.field("compiler", names::compiler_name(compiler.value()));
    if (!named.value().note.empty()) counts.field("named", named.value().note);
    if (!notes.empty()) counts.raw("notes", report::json_list(notes));
    // Skipped parts go ahead of the uses in JSON, with the summary as the last line; the table
    // puts them after its rows.
    output.out = skipped + output.out + report::Json().raw("summary", counts.object()).line();
    return output;
  }
  size_t widths[2] = {0, 0};
  for (const auto& row : rows) {
    // Widths are counted in bytes. The third column needs none, since nothing follows it on the
    // line.
    for (size_t k = 0; k < 2; ++k) widths[k] = std::max(widths[k], row[k].size());
  }
  static const char* const channels[] = {"stable", "beta", "nightly", "dev"};
  // Used as an index into channels, so the names there must stay in the order of the enumerators
  // of the channel's kind, with an entry for each.
  const auto channel = static_cast<size_t>(compiler.value().channel.kind());
  std::string table = "rustc " + names::compiler_name(compiler.value()) + " (" + channels[channel] +
                      (named.value().note.empty() ? "" : "; " + named.value().note) + "):\n";
  for (const auto& row : rows) {
    table += "  " + padded(row[0], widths[0]) + "  " + padded(row[1], widths[1]) + "  " + row[2] + "\n";
  }
  if (rows.empty()) table += "  no uses of cairnmark\n";
  output.out = table + skipped;
  for (const std::string& note : notes) output.out += "note: " + note + "\n";
  return output;
}

}  // namespace cairnmark::cli
