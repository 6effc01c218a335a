// `cargo cairnmark audit`: each use's verdict for the packages' supported
// compilers, in the human, JSON, GitHub and SARIF formats, and the summary.

#include <algorithm>

#include "output/places.hpp"
#include "output/sarif.hpp"
#include "output/words.hpp"
#include "verbs/run.hpp"

namespace cairnmark::cli {

namespace {

using words::plural;

constexpr const char* NOT_BUILT = "no target's module tree reaches this file, so it is not built";

// Tallies for the closing summary. A use adds to uses and to exactly one of the five outcome
// counters. skipped counts parts that were not searched, and cautions comes on top, so a use
// already counted under an outcome can add there too.
struct Counts {
  size_t uses = 0, always = 0, never = 0, depends = 0, errors = 0, not_evaluated = 0, skipped = 0, cautions = 0;
};

// A Depends finding gives no text unless verbose is set, yet the summary still counts it, because
// run_audit tallies a use before formatting it.
std::string audit_human(const analysis::File& file, const analysis::Found& u, const audit::Finding& f, bool verbose) {
  if (f.outcome == audit::Outcome::Depends && !verbose) return "";
  const char* level = f.outcome == audit::Outcome::Error                                               ? "error"
                      : f.outcome == audit::Outcome::Depends || f.outcome == audit::Outcome::NotEvaluated ? "note"
                                                                                                        : "warning";
  const auto [begin, end] = extent(file, u, f.begin, f.end);
  std::string note = cfg_attr_note(u.use);
  if (!file.in_build) note += (note.empty() ? "" : "; ") + std::string(NOT_BUILT);
  report::Diagnostic d{level, f.headline, file.path, file.lines.get(), begin, end, f.help, true, note};
  return report::render(d) + "\n";
}

// Takes no verbose flag: a Depends finding gets its JSON line too, so a reader can account for
// each use the summary counts.
std::string audit_json(const analysis::File& file, const analysis::Found& u, const audit::Finding& f) {
  report::Json json = use_json(file, u);
  json.field("verdict", audit::name(f.outcome)).field("message", with_note(f.message, u.use));
  if (f.outcome == audit::Outcome::Error) {
    // Where the macro's error points, which can be inside the use.
    const report::Position at = file.lines->position(extent(file, u, f.begin, f.end).first);
    json.field("error_line", at.line).field("error_column", at.column);
  }
  // Written only when false; a line without the field says nothing against the file being built.
  if (!file.in_build) json.field("in_build", false);
  return json.line();
}

std::string audit_github(const analysis::File& file, const analysis::Found& u, const audit::Finding& f, bool verbose) {
  const bool quiet = f.outcome == audit::Outcome::Depends || f.outcome == audit::Outcome::NotEvaluated;
  if (f.outcome == audit::Outcome::Depends && !verbose) return "";
  // GitHub's workflow commands have error, warning and notice levels, so what the human format
  // calls a note becomes a notice here.
  const char* level = f.outcome == audit::Outcome::Error ? "error" : quiet ? "notice" : "warning";
  const report::Position at = file.lines->position(extent(file, u, f.begin, f.end).first);
  const std::string title = std::string("cairnmark: ") + audit::name(f.outcome);
  const std::string message = f.help.empty() ? f.headline : f.headline + ": " + f.help;
  return report::github_command(level, file.path, at, title, with_note(message, u.use));
}

// A caution about `u`, in `format`; SARIF's result goes to `sarif`.
std::string caution_output(const analysis::File& file, const analysis::Found& u, const audit::Caution& c, Format format,
                           std::vector<std::string>& sarif) {
  // The remark about an unbuilt file is made twice: note is for the human format, which shows it
  // apart from the headline, and message carries it inline for the other three.
  std::string message = c.headline + ": " + c.help;
  std::string note = cfg_attr_note(u.use);
  if (!file.in_build) {
    note += (note.empty() ? "" : "; ") + std::string(NOT_BUILT);
    message += " (" + std::string(NOT_BUILT) + ")";
  }
  switch (format) {
    case Format::Human:
      return report::render(report::Diagnostic{"warning", c.headline, file.path, file.lines.get(), u.begin, u.end, c.help,
                                               true, note}) +
             "\n";
    case Format::Json:
      return use_json(file, u).field("caution", c.kind).field("message", with_note(message, u.use)).line();
    case Format::Github:
      return report::github_command("warning", file.path, u.at, std::string("cairnmark: ") + c.kind,
                                    with_note(message, u.use));
    case Format::Sarif:
      // SARIF results are gathered for one document at the end, so this case adds to the caller's
      // list and the function returns no text.
      sarif.push_back(sarif_result(c.kind, "warning", with_note(message, u.use), file.path, u.at));
      break;
  }
  return "";
}

// "13 uses in 4 files (791 searched; rust-version 1.63)"
std::string counted(size_t uses, const analysis::Survey& a, const std::string& label) {
  return plural(uses, "use", "uses") + " in " + plural(files_with_uses(a), "file", "files") + " (" +
         std::to_string(a.files.size()) + " searched; " + label + ")";
}

// The uses, the three verdicts and the errors are printed even at zero; the not evaluated, skipped
// and failing-build parts appear only when there are some.
std::string summary_human(const Counts& c, const analysis::Survey& a, const std::string& label) {
  std::string out = "audit: " + counted(c.uses, a, label) + ": " +
                    plural(c.always, "always holds", "always hold") + ", " +
                    plural(c.never, "never holds", "never hold") + ", " +
                    plural(c.errors, "error", "errors") + ", " +
                    plural(c.depends, "depends on the compiler", "depend on the compiler");
  if (c.not_evaluated > 0) out += ", " + std::to_string(c.not_evaluated) + " not evaluated";
  if (c.skipped > 0) out += "; " + plural(c.skipped, "part skipped", "parts skipped");
  if (c.cautions > 0) out += "; " + plural(c.cautions, "use fails to build", "uses fail to build");
  return out + "\n";
}

// denied is the outcome of the run, not a count: it stays false without --deny, whatever was
// found. cautions is the one key left out at zero.
std::string summary_json(const Counts& c, const analysis::Survey& a, const std::string& label, bool denied) {
  report::Json counts;
  counts.field("uses", c.uses).field("files", files_with_uses(a)).field("searched", a.files.size());
  counts.field("always", c.always).field("never", c.never);
  counts.field("errors", c.errors).field("depends", c.depends).field("not_evaluated", c.not_evaluated);
  counts.field("skipped", c.skipped).field("supported", label).field("denied", denied);
  if (c.cautions > 0) counts.field("cautions", c.cautions);
  report::Json json;
  return json.raw("summary", counts.object()).line();
}

// Whether a finding fails --deny (where its file is built).
bool fails(audit::Outcome v) {
  // Depends and NotEvaluated pass. Skipped parts and cautions are not seen here; run_audit adds
  // those to its denied count itself.
  return v == audit::Outcome::Always || v == audit::Outcome::Never || v == audit::Outcome::Error;
}

}  // namespace

// Works in two passes. The first judges each use and learns whether anything could fail --deny.
// The second, run once the module trees are marked where needed, counts and prints, since in_build
// decides both what counts as denied and how some messages are worded. Human, JSON and GitHub text
// is appended along the way, while SARIF results wait for the end.
Output run_audit(const Request& o, const Packages& p, const Host& host) {
  analysis::Survey a = analysis::analyze(p.selected, p.metadata.workspace_root, {o.max_file_size, 0});
  // Each package's supported compilers; needed only where it has uses.
  Result<Supports, std::string> found = supports_of(o, a);
  if (!found.ok()) return Output{EXIT_USAGE, "", "error: " + found.error() + "\n"};
  const std::vector<std::pair<const package::Package*, audit::Support>>& supports = found.value().each;
  std::vector<std::string> labels = found.value().labels;
  // With no package's support to go by, the summary's label is made here: --msrv if given, else
  // the rust-version values of the selected packages. With --msrv 1.63 it is "--msrv 1.63", so a
  // run that finds no uses still says what it assumed.
  if (supports.empty()) {
    labels.clear();
    if (o.msrv) labels.push_back("--msrv " + *o.msrv);
    for (const package::Package* pkg : p.selected) {
      if (pkg->rust_version && !o.msrv) labels.push_back("rust-version " + *pkg->rust_version);
    }
    labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
    if (labels.empty()) labels.push_back("no rust-version");
  }
  // Judge every use; what would fail --deny is then checked against the
  // module trees, which only then are worth their cost.
  std::vector<std::vector<audit::Finding>> findings;
  // A skipped part that is in the build counts toward --deny just as a failing finding does, so
  // one skip is enough to need the module trees.
  bool failing = !a.skipped.empty();
  for (const auto& file : a.files) {
    findings.emplace_back();
    for (const analysis::Found& u : file->uses) {
      const audit::Support* s = nullptr;
      // Packages are matched by address. A package with a use needs its entry in supports, because
      // s starts null and is dereferenced just below.
      for (const auto& entry : supports) s = entry.first == file->package ? &entry.second : s;
      findings.back().push_back(audit::judge(u.use, u.reading, *s));
      failing = failing || fails(findings.back().back().outcome) ||
                !audit::cautions(u.use, u.reading, findings.back().back().outcome, u.holds_file_module).empty();
    }
  }
  // The loops below read in_build, so this has to come before them. When failing is false there
  // are no skips, failing verdicts or cautions, so the denied count stays zero without the trees.
  if (failing) analysis::mark_module_trees(a);

  Output output{EXIT_OK, "", found.value().notes};
  Counts counts;
  size_t denied_count = 0;
  std::vector<std::string> sarif;
  for (const analysis::Skipped& s : a.skipped) {
    ++counts.skipped;
    if (s.in_build) ++denied_count;
    analysis::Skipped shown = s;
    if (!s.in_build) shown.message += " (" + std::string(NOT_BUILT) + ")";
    output.out += skipped_output(shown, o.format);
    if (o.format == Format::Sarif) {
      sarif.push_back(sarif_result("not_searched", "warning", shown.message, s.path, skipped_position(s)));
    }
  }
  // findings was filled in this same order of files and uses, so k and j pick the matching
  // finding. Filtering or reordering one pass means doing the same in the other.
  for (size_t k = 0; k < a.files.size(); ++k) {
    const analysis::File& file = *a.files[k];
    for (size_t j = 0; j < file.uses.size(); ++j) {
      const analysis::Found& u = file.uses[j];
      audit::Finding f = findings[k][j];
      ++counts.uses;
      switch (f.outcome) {
        case audit::Outcome::Always: ++counts.always; break;
        case audit::Outcome::Never: ++counts.never; break;
        case audit::Outcome::Depends: ++counts.depends; break;
        case audit::Outcome::Error: ++counts.errors; break;
        case audit::Outcome::NotEvaluated: ++counts.not_evaluated; break;
      }
      if (fails(f.outcome) && file.in_build) ++denied_count;
      const std::vector<audit::Caution> cautions = audit::cautions(u.use, u.reading, f.outcome, u.holds_file_module);
      counts.cautions += cautions.size();
      // A use with both a failing verdict and a caution adds more than once, which changes
      // nothing: the total is only tested for being above zero.
      if (file.in_build) denied_count += cautions.size();
      switch (o.format) {
        case Format::Human: output.out += audit_human(file, u, f, o.verbose); break;
        case Format::Json: output.out += audit_json(file, u, f); break;
        case Format::Github:
          output.out += audit_github(file, u, f, o.verbose);
          break;
        case Format::Sarif: {
          // This break leaves only the switch, so the cautions of a hidden Depends use are still
          // output below.
          if (f.outcome == audit::Outcome::Depends && !o.verbose) break;
          const char* level = f.outcome == audit::Outcome::Error ? "error"
                              : fails(f.outcome)                 ? "warning"
                                                                 : "note";
          std::string message = f.help.empty() ? f.headline : f.headline + ": " + f.help;
          if (!file.in_build) message += " (" + std::string(NOT_BUILT) + ")";
          const report::Position at = file.lines->position(extent(file, u, f.begin, f.end).first);
          sarif.push_back(sarif_result(audit::name(f.outcome), level, with_note(message, u.use), file.path, at));
          break;
        }
      }
      for (const audit::Caution& c : cautions) output.out += caution_output(file, u, c, o.format, sarif);
    }
  }
  // Findings in files outside the build are reported but do not fail the run, and without --deny
  // the status stays EXIT_OK even when there are errors.
  const bool denied = o.deny && denied_count > 0;
  if (denied) output.status = EXIT_FAILED;
  const std::string label = summary_label(labels);
  if (o.format == Format::Sarif) {
    // Assigned, not appended: stdout must hold the SARIF document alone. Text already gathered for
    // skipped parts is dropped here, since they are in the document as not_searched results.
    output.out = sarif_document(sarif, host.version);
    return output;
  }
  output.out += o.format == Format::Json ? summary_json(counts, a, label, denied)
                                         : summary_human(counts, a, label);
  return output;
}

}  // namespace cairnmark::cli
