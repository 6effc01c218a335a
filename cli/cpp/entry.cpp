#include "cli.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <utility>

#include "scan/analysis.hpp"
#include "verbs/audit.hpp"
#include "cli.h"
#include "date.hpp"
#include "verbs/explain.hpp"
#include "verbs/maintain.hpp"
#include "os/platform.hpp"
#include "output/report.hpp"
#include "time.hpp"
#include "scan/uses.hpp"

namespace cairnmark::cli {

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_DENIED = 1;
constexpr int EXIT_USAGE = 2;

// ---- The packages -----------------------------------------------------------

struct Packages {
  package::Metadata metadata;
  std::vector<const package::Package*> selected;
};

// The manifest Cargo would read: --manifest-path (a path to a Cargo.toml),
// or the nearest Cargo.toml from the current directory up; empty, and
// `error` set, when there is none.
std::string manifest_path(const Request& o, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code code;
  if (o.manifest_path) {
    const fs::path given = platform::native(*o.manifest_path);
    if (given.filename() != "Cargo.toml") {
      error = "the manifest-path must be a path to a Cargo.toml file, not `" + *o.manifest_path + "`";
    } else if (!fs::is_regular_file(given, code)) {
      error = "manifest path `" + *o.manifest_path + "` does not exist";
    } else {
      const fs::path absolute = fs::absolute(given, code);
      return code ? *o.manifest_path : platform::utf8(absolute.lexically_normal());
    }
    return "";
  }
  const std::string here = platform::utf8(fs::current_path(code));
  std::optional<std::string> found = package::find_manifest(here);
  if (!found) error = "could not find `Cargo.toml` in `" + here + "` or any parent directory";
  return found ? *found : "";
}

Result<Packages, std::string> packages(const Request& o, const Host& host) {
  std::string error;
  const std::string manifest = manifest_path(o, error);
  if (!error.empty()) return error;
  Result<package::Metadata, std::string> metadata = host.metadata(manifest, o.cargo_args);
  if (!metadata.ok()) return metadata.take_error();
  Packages out{metadata.take(), {}};
  Result<std::vector<const package::Package*>, std::string> selected =
      package::select(out.metadata, manifest, o.selection);
  if (!selected.ok()) return selected.take_error();
  out.selected = selected.take();
  return out;
}

// ---- What both verbs print --------------------------------------------------

// The bytes a diagnostic covers: from `begin` to `end`, or the whole use
// when they are the call site.
std::pair<size_t, size_t> extent(const analysis::File& file, const analysis::Found& u, Span begin, Span end) {
  if (begin == Span::call_site()) return {u.begin, u.end};
  const std::optional<text_host::Range> b = analysis::range(file, begin);
  const std::optional<text_host::Range> e = analysis::range(file, end);
  const size_t first = b ? b->begin : u.begin;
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
  if (!u.use.cfg_attr.empty()) json.field("cfg_attr", u.use.cfg_attr);
  return json;
}

// What a use under `cfg_attr` adds to its message.
std::string cfg_attr_note(const uses::Use& use) {
  return use.cfg_attr.empty() ? "" : "it applies only where `" + use.cfg_attr + "` holds";
}

report::Position skipped_position(const analysis::Skipped& s) {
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
  if (s.file == nullptr) return "warning: " + s.message + "\n --> " + s.path + "\n\n";
  // The line at fault is not shown: it may not be text.
  const report::Lines none("");
  const report::Lines& lines = s.file ? *s.file->lines : none;
  return report::render(report::Diagnostic{"warning", s.message, s.path, &lines, s.offset, s.offset, "", false, ""}) + "\n";
}

std::string plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// ---- audit ------------------------------------------------------------------

// The supported compilers of package `p`, or why they are not known.
Result<audit::Support, std::string> support(const Request& o, const package::Package& p) {
  if (o.msrv) {
    std::optional<ReleaseNumber> floor = package::parse_release(*o.msrv);
    if (!floor) return "--msrv `" + *o.msrv + "` is not a release like 1.63 or 1.63.0";
    return audit::Support{*floor, "--msrv " + *o.msrv};
  }
  if (!p.rust_version) {
    return "package `" + p.name + "` (" + p.manifest_path +
           ") declares no rust-version, so the supported compilers are not known: set `rust-version = "
           "\"1.63\"` (your oldest supported release) in its [package] table, or pass --msrv 1.63";
  }
  std::optional<ReleaseNumber> floor = package::parse_release(*p.rust_version);
  if (!floor) return "the rust-version `" + *p.rust_version + "` of package `" + p.name + "` is not a release like 1.63";
  return audit::Support{*floor, "rust-version " + *p.rust_version};
}

constexpr const char* NOT_BUILT = "no target's module tree reaches this file, so it is not built";

struct Counts {
  size_t uses = 0, always = 0, never = 0, depends = 0, errors = 0, not_evaluated = 0, skipped = 0;
};

std::string audit_human(const analysis::File& file, const analysis::Found& u, const audit::Finding& f, bool verbose) {
  if (f.verdict == audit::Verdict::Depends && !verbose) return "";
  const char* level = f.verdict == audit::Verdict::Error                                               ? "error"
                      : f.verdict == audit::Verdict::Depends || f.verdict == audit::Verdict::NotEvaluated ? "note"
                                                                                                        : "warning";
  const auto [begin, end] = extent(file, u, f.begin, f.end);
  std::string note = cfg_attr_note(u.use);
  if (!file.in_build) note += (note.empty() ? "" : "; ") + std::string(NOT_BUILT);
  report::Diagnostic d{level, f.headline, file.path, file.lines.get(), begin, end, f.help, true, note};
  return report::render(d) + "\n";
}

std::string with_note(const std::string& message, const uses::Use& use) {
  const std::string note = cfg_attr_note(use);
  return note.empty() ? message : message + "; " + note;
}

std::string audit_json(const analysis::File& file, const analysis::Found& u, const audit::Finding& f) {
  report::Json json = use_json(file, u);
  json.field("verdict", audit::name(f.verdict)).field("message", with_note(f.message, u.use));
  if (f.verdict == audit::Verdict::Error) {
    // Where the macro's error points, which can be inside the use.
    const report::Position at = file.lines->position(extent(file, u, f.begin, f.end).first);
    json.field("error_line", at.line).field("error_column", at.column);
  }
  if (!file.in_build) json.field("in_build", false);
  return json.line();
}

std::string audit_github(const analysis::File& file, const analysis::Found& u, const audit::Finding& f, bool verbose) {
  const bool quiet = f.verdict == audit::Verdict::Depends || f.verdict == audit::Verdict::NotEvaluated;
  if (f.verdict == audit::Verdict::Depends && !verbose) return "";
  const char* level = f.verdict == audit::Verdict::Error ? "error" : quiet ? "notice" : "warning";
  const report::Position at = file.lines->position(extent(file, u, f.begin, f.end).first);
  const std::string title = std::string("cairnmark: ") + audit::name(f.verdict);
  const std::string message = f.help.empty() ? f.headline : f.headline + ": " + f.help;
  return report::github_command(level, file.path, at, title, with_note(message, u.use));
}

// The packages' supported compilers in words: "rust-version 1.63", or a
// workspace's rust-versions once each, in order, as "rust-versions 1.63, 1.80".
std::string summary_label(const std::vector<std::string>& labels) {
  const std::string prefix = "rust-version ";
  std::vector<std::pair<ReleaseNumber, std::string>> versions;
  std::string out;
  for (const std::string& l : labels) {
    std::optional<ReleaseNumber> r;
    if (l.compare(0, prefix.size(), prefix) == 0) r = package::parse_release(l.substr(prefix.size()));
    if (r) {
      versions.emplace_back(*r, l.substr(prefix.size()));
    } else {
      out += (out.empty() ? "" : ", ") + l;
    }
  }
  std::stable_sort(versions.begin(), versions.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  versions.erase(std::unique(versions.begin(), versions.end(),
                             [](const auto& a, const auto& b) { return a.first == b.first; }),
                 versions.end());
  if (versions.empty()) return out;
  std::string list = versions.size() == 1 ? "rust-version " : "rust-versions ";
  for (size_t k = 0; k < versions.size(); ++k) list += (k > 0 ? ", " : "") + versions[k].second;
  return out.empty() ? list : out + ", " + list;
}

// The files of `a` that hold uses.
size_t files_with_uses(const analysis::Analysis& a) {
  return static_cast<size_t>(
      std::count_if(a.files.begin(), a.files.end(), [](const auto& f) { return !f->uses.empty(); }));
}

// "13 uses in 4 files (791 searched; rust-version 1.63)"
std::string counted(size_t uses, const analysis::Analysis& a, const std::string& label) {
  return plural(uses, "use", "uses") + " in " + plural(files_with_uses(a), "file", "files") + " (" +
         std::to_string(a.files.size()) + " searched; " + label + ")";
}

std::string summary_human(const Counts& c, const analysis::Analysis& a, const std::string& label) {
  std::string out = "audit: " + counted(c.uses, a, label) + ": " +
                    plural(c.always, "always holds", "always hold") + ", " +
                    plural(c.never, "never holds", "never hold") + ", " +
                    plural(c.errors, "error", "errors") + ", " +
                    plural(c.depends, "depends on the compiler", "depend on the compiler");
  if (c.not_evaluated > 0) out += ", " + std::to_string(c.not_evaluated) + " not evaluated";
  if (c.skipped > 0) out += "; " + plural(c.skipped, "part skipped", "parts skipped");
  return out + "\n";
}

std::string summary_json(const Counts& c, const analysis::Analysis& a, const std::string& label, bool denied) {
  report::Json counts;
  counts.field("uses", c.uses).field("files", files_with_uses(a)).field("searched", a.files.size());
  counts.field("always", c.always).field("never", c.never);
  counts.field("errors", c.errors).field("depends", c.depends).field("not_evaluated", c.not_evaluated);
  counts.field("skipped", c.skipped).field("supported", label).field("denied", denied);
  report::Json json;
  return json.raw("summary", counts.object()).line();
}

// ---- SARIF ------------------------------------------------------------------

// The rules of the SARIF output: one per verdict, and one for what was not searched.
const char* const SARIF_RULES[][2] = {
    {"always", "The selector holds for every supported compiler"},
    {"never", "The selector holds for no supported compiler"},
    {"depends", "The selector depends on the compiler"},
    {"error", "The macro reports an error"},
    {"not_evaluated", "The selector is built from macro_rules! metavariables"},
    {"not_searched", "A part of the package was not searched"},
};

size_t sarif_rule(const std::string& id) {
  for (size_t i = 0; i < std::size(SARIF_RULES); ++i) {
    if (id == SARIF_RULES[i][0]) return i;
  }
  return 0;
}

// One SARIF result.
std::string sarif_result(const std::string& rule, const char* level, const std::string& message,
                         const std::string& path, report::Position at) {
  report::Json region;
  region.field("startLine", at.line).field("startColumn", at.column);
  report::Json artifact;
  artifact.field("uri", path);
  report::Json physical;
  physical.raw("artifactLocation", artifact.object()).raw("region", region.object());
  report::Json location;
  location.raw("physicalLocation", physical.object());
  report::Json text;
  text.field("text", message);
  report::Json result;
  result.field("ruleId", rule).field("ruleIndex", sarif_rule(rule)).field("level", level);
  result.raw("message", text.object()).raw("locations", "[" + location.object() + "]");
  return result.object();
}

// The SARIF 2.1.0 document: one run, the tool's rules, `results`.
std::string sarif_document(const std::vector<std::string>& results, const std::string& version) {
  std::string rules;
  for (const auto& rule : SARIF_RULES) {
    report::Json text;
    text.field("text", rule[1]);
    report::Json r;
    r.field("id", rule[0]).raw("shortDescription", text.object());
    rules += (rules.empty() ? "" : ",") + r.object();
  }
  report::Json driver;
  driver.field("name", "cargo-cairnmark").field("version", version).raw("rules", "[" + rules + "]");
  report::Json tool;
  tool.raw("driver", driver.object());
  std::string all;
  for (const std::string& r : results) all += (all.empty() ? "" : ",") + r;
  report::Json run;
  run.raw("tool", tool.object()).raw("results", "[" + all + "]");
  report::Json doc;
  doc.field("$schema", "https://json.schemastore.org/sarif-2.1.0.json").field("version", "2.1.0");
  doc.raw("runs", "[" + run.object() + "]");
  return doc.line();
}

// Whether a finding fails --deny (where its file is built).
bool fails(audit::Verdict v) {
  return v == audit::Verdict::Always || v == audit::Verdict::Never || v == audit::Verdict::Error;
}

Output run_audit(const Request& o, const Packages& p, const Host& host) {
  analysis::Analysis a = analysis::analyze(p.selected, p.metadata.workspace_root, {o.max_file_size, 0});
  // Each package's supported compilers; needed only where it has uses.
  std::vector<std::pair<const package::Package*, audit::Support>> supports;
  std::vector<std::string> labels;
  for (const auto& file : a.files) {
    if (file->uses.empty()) continue;
    if (std::any_of(supports.begin(), supports.end(), [&](const auto& s) { return s.first == file->package; })) continue;
    Result<audit::Support, std::string> s = support(o, *file->package);
    if (!s.ok()) return Output{EXIT_USAGE, "", "error: " + s.error() + "\n"};
    if (std::find(labels.begin(), labels.end(), s.value().label) == labels.end()) labels.push_back(s.value().label);
    supports.emplace_back(file->package, s.take());
  }
  if (labels.empty()) {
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
  bool failing = !a.skipped.empty();
  for (const auto& file : a.files) {
    findings.emplace_back();
    for (const analysis::Found& u : file->uses) {
      const audit::Support* s = nullptr;
      for (const auto& entry : supports) s = entry.first == file->package ? &entry.second : s;
      findings.back().push_back(audit::judge(u.use, u.reading, *s));
      failing = failing || fails(findings.back().back().verdict);
    }
  }
  if (failing) analysis::mark_module_trees(a);

  Output output{EXIT_OK, "", ""};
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
  for (size_t k = 0; k < a.files.size(); ++k) {
    const analysis::File& file = *a.files[k];
    for (size_t j = 0; j < file.uses.size(); ++j) {
      const analysis::Found& u = file.uses[j];
      audit::Finding f = findings[k][j];
      ++counts.uses;
      switch (f.verdict) {
        case audit::Verdict::Always: ++counts.always; break;
        case audit::Verdict::Never: ++counts.never; break;
        case audit::Verdict::Depends: ++counts.depends; break;
        case audit::Verdict::Error: ++counts.errors; break;
        case audit::Verdict::NotEvaluated: ++counts.not_evaluated; break;
      }
      if (fails(f.verdict) && file.in_build) ++denied_count;
      switch (o.format) {
        case Format::Human: output.out += audit_human(file, u, f, o.verbose); break;
        case Format::Json: output.out += audit_json(file, u, f); break;
        case Format::Github:
          output.out += audit_github(file, u, f, o.verbose);
          break;
        case Format::Sarif: {
          if (f.verdict == audit::Verdict::Depends && !o.verbose) break;
          const char* level = f.verdict == audit::Verdict::Error ? "error"
                              : fails(f.verdict)                 ? "warning"
                                                                 : "note";
          std::string message = f.help.empty() ? f.headline : f.headline + ": " + f.help;
          if (!file.in_build) message += " (" + std::string(NOT_BUILT) + ")";
          const report::Position at = file.lines->position(extent(file, u, f.begin, f.end).first);
          sarif.push_back(sarif_result(audit::name(f.verdict), level, with_note(message, u.use), file.path, at));
          break;
        }
      }
    }
  }
  const bool denied = o.deny && denied_count > 0;
  if (denied) output.status = EXIT_DENIED;
  const std::string label = summary_label(labels);
  if (o.format == Format::Sarif) {
    output.out = sarif_document(sarif, host.version);
    return output;
  }
  output.out += o.format == Format::Json ? summary_json(counts, a, label, denied)
                                         : summary_human(counts, a, label);
  return output;
}

// ---- explain ----------------------------------------------------------------

// How a use is shown in explain's table: `since(1.70)`, `attr(since(1.70), ..)`, `cfg!(stable)`.
std::string shown_use(const analysis::Found& u) {
  if (u.use.form == uses::Form::Cfg) return "cfg!(" + u.reading.text + ")";
  if (u.use.macro == "attr") return "attr(" + u.reading.text + ", ..)";
  return u.reading.text;
}

std::string padded(const std::string& s, size_t width) {
  return s + std::string(width > s.size() ? width - s.size() : 0, ' ');
}

Output run_explain(const Request& o, const Packages& p, const Host& host) {
  std::string name = o.rustc.value_or("");
  if (name == "current") {
    const Current current = host.current_compiler();
    if (!current.name) return Output{EXIT_USAGE, "", "error: cannot tell the current compiler: " + current.error + "\n"};
    name = *current.name;
  }
  Result<explain::Named, std::string> named = explain::parse_compiler(name, time::today());
  if (!named.ok()) return Output{EXIT_USAGE, "", "error: " + named.error() + "\n"};
  const Result<Version, std::string> compiler = named.value().version;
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
      if (outcome.holds) ++(*outcome.holds ? holding : failing);
      else ++(outcome.not_evaluated ? not_evaluated : errors);
      const std::string message = with_note(outcome.message, u.use);
      if (json) {
        report::Json line = use_json(*file, u);
        if (outcome.holds) {
          line.field("holds", *outcome.holds);
        } else {
          line.null("holds");
        }
        if (outcome.not_evaluated) line.field("not_evaluated", true);
        output.out += line.field("message", message).line();
        continue;
      }
      const std::string location = file->path + ":" + std::to_string(u.at.line) + ":" + std::to_string(u.at.column);
      rows.push_back({location, shown_use(u), outcome.holds || outcome.not_evaluated ? message : "error: " + message});
    }
  }
  if (json) {
    report::Json counts;
    counts.field("uses", a.uses).field("files", files_with_uses(a)).field("searched", a.files.size()).field("holds", holding).field("does_not_hold", failing);
    counts.field("errors", errors).field("not_evaluated", not_evaluated).field("skipped", a.skipped.size());
    counts.field("compiler", explain::compiler_name(compiler.value()));
    if (!named.value().note.empty()) counts.field("named", named.value().note);
    output.out = skipped + output.out + report::Json().raw("summary", counts.object()).line();
    return output;
  }
  size_t widths[2] = {0, 0};
  for (const auto& row : rows) {
    for (size_t k = 0; k < 2; ++k) widths[k] = std::max(widths[k], row[k].size());
  }
  static const char* const channels[] = {"stable", "beta", "nightly", "dev"};
  const auto channel = static_cast<size_t>(compiler.value().channel.kind());
  std::string table = "rustc " + explain::compiler_name(compiler.value()) + " (" + channels[channel] +
                      (named.value().note.empty() ? "" : "; " + named.value().note) + "):\n";
  for (const auto& row : rows) {
    table += "  " + padded(row[0], widths[0]) + "  " + padded(row[1], widths[1]) + "  " + row[2] + "\n";
  }
  if (rows.empty()) table += "  no uses of cairnmark\n";
  output.out = table + skipped;
  return output;
}

// ---- fix and matrix ---------------------------------------------------------

// The name `p`'s code knows cairnmark by, for a path fix writes.
std::string crate_name(const package::Package& p) {
  for (const package::Dependency& d : p.dependencies) {
    if (d.name == "cairnmark") return d.rename.empty() ? "cairnmark" : d.rename;
  }
  return "cairnmark";
}

// The supported compilers of each package that has uses, and their labels.
struct Supports {
  std::vector<std::pair<const package::Package*, audit::Support>> each;
  std::vector<std::string> labels;
  const audit::Support* of(const package::Package* p) const {
    for (const auto& entry : each) {
      if (entry.first == p) return &entry.second;
    }
    return nullptr;
  }
};

Result<Supports, std::string> supports_of(const Request& o, const analysis::Analysis& a) {
  Supports out;
  for (const auto& file : a.files) {
    if (file->uses.empty() || out.of(file->package)) continue;
    Result<audit::Support, std::string> s = support(o, *file->package);
    if (!s.ok()) return s.take_error();
    if (std::find(out.labels.begin(), out.labels.end(), s.value().label) == out.labels.end()) {
      out.labels.push_back(s.value().label);
    }
    out.each.emplace_back(file->package, s.take());
  }
  if (out.labels.empty()) out.labels.push_back(o.msrv ? "--msrv " + *o.msrv : "no uses");
  return out;
}

Output run_fix(const Request& o, const Packages& p) {
  analysis::Analysis a = analysis::analyze(p.selected, p.metadata.workspace_root, {o.max_file_size, 0, true});
  Result<Supports, std::string> supports = supports_of(o, a);
  if (!supports.ok()) return Output{EXIT_USAGE, "", "error: " + supports.error() + "\n"};
  maintain::FixRequest r;
  r.root = p.metadata.workspace_root;
  r.label = summary_label(supports.value().labels);
  r.dry_run = o.dry_run;
  r.allow_dirty = o.allow_dirty;
  for (const analysis::Skipped& s : a.skipped) r.skipped.push_back(skipped_output(s, Format::Human));
  for (const auto& file : a.files) {
    // A file without uses matters only where it may reach another module's
    // imports (`use super::*`); supports_of knows its package only then.
    const std::string& text = file->source->text();
    const bool reaches = text.find("super") != std::string::npos || text.find("crate") != std::string::npos;
    if (file->uses.empty() && (!reaches || !supports.value().of(file->package))) continue;
    maintain::FixFile f;
    f.path = file->path;
    f.full_path = analysis::full_path(*file->package, file->relative);
    f.source = file->source.get();
    f.tokens = file->tokens ? &*file->tokens : nullptr;
    f.lines = file->lines.get();
    f.edition = package::edition_year(file->package->edition);
    for (const analysis::Found& u : file->uses) f.uses.push_back(fix::UseRef{&u.use, &u.reading});
    f.floor = supports.value().of(file->package)->floor;
    f.crate_name = crate_name(*file->package);
    f.package = file->package->manifest_path;
    r.files.push_back(std::move(f));
  }
  return maintain::fix(r);
}

// The floor of each selected package for the matrix: its own supported
// compilers; a package without uses that declares none is built from the
// lowest floor of the others.
std::vector<maintain::MatrixPackage> matrix_packages(const Request& o, const Packages& p, const Supports& supports) {
  std::vector<maintain::MatrixPackage> out;
  std::optional<ReleaseNumber> lowest;
  for (const auto& entry : supports.each) {
    if (!lowest || entry.second.floor < *lowest) lowest = entry.second.floor;
  }
  for (const package::Package* pkg : p.selected) {
    std::optional<ReleaseNumber> floor;
    if (const audit::Support* s = supports.of(pkg)) {
      floor = s->floor;
    } else if (Result<audit::Support, std::string> own = support(o, *pkg); own.ok()) {
      floor = own.value().floor;
    }
    out.push_back(maintain::MatrixPackage{pkg->name, floor ? *floor : lowest.value_or(ReleaseNumber{0, 0})});
  }
  return out;
}

Output run_matrix(const Request& o, const Packages& p) {
  const analysis::Analysis a = analysis::analyze(p.selected, p.metadata.workspace_root, {o.max_file_size, 0});
  Result<Supports, std::string> supports = supports_of(o, a);
  if (!supports.ok()) return Output{EXIT_USAGE, "", "error: " + supports.error() + "\n"};
  maintain::MatrixRequest r;
  r.files = a.files.size();
  r.files_with_uses = files_with_uses(a);
  r.label = summary_label(supports.value().labels);
  r.format = o.format == Format::Json ? "json" : o.format == Format::Github ? "github" : "human";
  r.run = o.run;
  r.today = time::today();
  r.packages = matrix_packages(o, p, supports.value());
  std::string notes;
  for (const analysis::Skipped& s : a.skipped) {
    ++r.skipped;
    notes += skipped_output(s, Format::Human);
  }
  for (const auto& file : a.files) {
    const auto at = std::find(p.selected.begin(), p.selected.end(), file->package);
    const auto package = static_cast<size_t>(at - p.selected.begin());
    for (const analysis::Found& u : file->uses) {
      if (u.reading.not_evaluated) {
        ++r.not_evaluated;
        continue;
      }
      if (!u.reading.selector) {
        ++r.errors;
        if (u.reading.error) {
          const auto [begin, end] = extent(*file, u, u.reading.error->begin, u.reading.error->end);
          notes += report::render(report::Diagnostic{"error", u.reading.error->message + "; the use is left out",
                                                     file->path, file->lines.get(), begin, end, "", true, ""}) +
                   "\n";
        }
        continue;
      }
      // A use under `cfg_attr` selects its code wherever the predicate
      // holds, so it counts as any other.
      uses::Reading again = uses::read(u.use);
      r.uses.push_back(maintain::MatrixUse{file->path, u.at.line, shown_use(u), u.use.form, u.use.macro,
                                           u.use.cfg_attr, std::move(*again.selector), package});
    }
  }
  Output out = maintain::matrix(r);
  out.err = notes + out.err;
  return out;
}

}  // namespace

Output run(const Request& o, const Host& host) {
  Result<Packages, std::string> p = packages(o, host);
  if (!p.ok()) return Output{EXIT_USAGE, "", "error: " + p.error() + "\n"};
  if (o.verb == Verb::Fix) return run_fix(o, p.value());
  if (o.verb == Verb::Matrix) return run_matrix(o, p.value());
  return o.verb == Verb::Audit ? run_audit(o, p.value(), host) : run_explain(o, p.value(), host);
}

}  // namespace cairnmark::cli

// ---- The C entry point ------------------------------------------------------

namespace {

using cairnmark::Result;
namespace package = cairnmark::package;

std::string text(const char* s) { return s != nullptr ? s : ""; }

// Copies what `cargo metadata` said into `sink`, a Result<Metadata, string>.
void take_metadata(void* sink, const cm_metadata* m) {
  auto& out = *static_cast<Result<package::Metadata, std::string>*>(sink);
  if (m->error != nullptr) {
    out = std::string(m->error);
    return;
  }
  package::Metadata metadata;
  metadata.workspace_root = text(m->workspace_root);
  for (size_t i = 0; i < m->package_count; ++i) {
    const cm_package& p = m->packages[i];
    package::Package facts;
    facts.name = text(p.name);
    facts.edition_text = text(p.edition);
    facts.edition = package::parse_edition(facts.edition_text);
    if (p.rust_version != nullptr) facts.rust_version = p.rust_version;
    facts.manifest_path = text(p.manifest_path);
    facts.dir = cairnmark::platform::parent(facts.manifest_path);
    for (size_t t = 0; t < p.target_count; ++t) {
      facts.targets.push_back(package::Target{text(p.targets[t].kind), text(p.targets[t].src_path)});
    }
    for (size_t d = 0; d < p.dependency_count; ++d) {
      facts.dependencies.push_back(package::Dependency{text(p.dependencies[d].name), text(p.dependencies[d].rename)});
    }
    facts.member = p.member != 0;
    facts.default_member = p.default_member != 0;
    metadata.packages.push_back(std::move(facts));
  }
  out = std::move(metadata);
}

std::vector<std::string> texts(const char* const* list, size_t count) {
  std::vector<std::string> out;
  for (size_t i = 0; i < count; ++i) out.push_back(text(list[i]));
  return out;
}

std::optional<std::string> optional_text(const char* s) {
  return s != nullptr ? std::optional<std::string>(s) : std::nullopt;
}

// The C request as the tool's own.
cairnmark::cli::Request request(const cm_request& r) {
  namespace cli = cairnmark::cli;
  static const cli::Verb verbs[] = {cli::Verb::Audit, cli::Verb::Explain, cli::Verb::Fix, cli::Verb::Matrix};
  static const cli::Format formats[] = {cli::Format::Human, cli::Format::Json, cli::Format::Github, cli::Format::Sarif};
  cli::Request out;
  out.verb = verbs[r.verb >= CM_AUDIT && r.verb <= CM_MATRIX ? r.verb : CM_AUDIT];
  out.format = formats[r.format >= CM_HUMAN && r.format <= CM_SARIF ? r.format : CM_HUMAN];
  out.manifest_path = optional_text(r.manifest_path);
  out.selection.names = texts(r.packages, r.package_count);
  out.selection.workspace = r.workspace != 0;
  out.cargo_args = texts(r.cargo_args, r.cargo_arg_count);
  if (r.has_max_file_size != 0) out.max_file_size = r.max_file_size;
  out.msrv = optional_text(r.msrv);
  out.rustc = optional_text(r.rustc);
  out.run = optional_text(r.run);
  out.dry_run = r.dry_run != 0;
  out.allow_dirty = r.allow_dirty != 0;
  out.deny = r.deny != 0;
  out.verbose = r.verbose != 0;
  return out;
}

void take_compiler(void* sink, const char* name, const char* error) {
  auto& out = *static_cast<cairnmark::cli::Current*>(sink);
  if (name != nullptr) out.name = name;
  out.error = error != nullptr ? error : "unknown";
}

}  // namespace

extern "C" int cairnmark_cli_run(const cm_request* r, const cm_host* host) {
  try {
    cairnmark::platform::binary_stdio();
    cairnmark::cli::Host h;
    h.version = text(host->version);
    h.metadata = [host](const std::string& manifest, const std::vector<std::string>& cargo_args) {
      std::vector<const char*> pointers;
      for (const std::string& a : cargo_args) pointers.push_back(a.c_str());
      Result<package::Metadata, std::string> out = std::string("`cargo metadata` gave no answer");
      host->metadata(host->context, manifest.c_str(), pointers.data(), pointers.size(), take_metadata, &out);
      return out;
    };
    h.current_compiler = [host] {
      cairnmark::cli::Current out{std::nullopt, "unknown"};
      host->current_compiler(host->context, take_compiler, &out);
      return out;
    };
    const cairnmark::cli::Output output = cairnmark::cli::run(request(*r), h);
    std::fwrite(output.out.data(), 1, output.out.size(), stdout);
    std::fwrite(output.err.data(), 1, output.err.size(), stderr);
    std::fflush(stdout);
    return output.status;
  } catch (...) {
    // Nothing may unwind into the Rust caller; this is a bug of the tool.
    std::fputs("error: internal error in cargo-cairnmark\n", stderr);
    return 101;
  }
}
