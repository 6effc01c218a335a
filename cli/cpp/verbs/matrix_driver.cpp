/*
 * Computes the toolchain matrix for the selected packages and either prints it or runs a command
 * once per toolchain. run_matrix scans the sources, takes a floor for each package from
 * matrix_floors, and turns every use with a readable selector into an entry of a MatrixRequest.
 * maintain::matrix passes that request to find, which groups compilers into classes and chooses
 * those to run, and then one of three formatters writes the result. Uses, packages and classes
 * refer to one another by index throughout, so the order of those lists must not change between
 * the steps.
 */
#include "verbs/matrix_driver.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "output/places.hpp"
#include "output/report.hpp"
#include "output/words.hpp"
#include "scan/analysis.hpp"
#include "std_text.hpp"
#include "time.hpp"
#include "toolchains/floors.hpp"
#include "toolchains/matrix.hpp"
#include "verbs/matrix_run.hpp"
#include "verbs/run.hpp"
#include "os/platform.hpp"
#include "os/process.hpp"

namespace cairnmark::maintain {

namespace {

using cli::EXIT_FAILED;
using cli::EXIT_OK;
using cli::EXIT_USAGE;
using words::padded;
using words::plural;

// The word a use's answer is shown as.
std::string answer_word(const MatrixUse& u, bool holds) {
  // The form is tested before the macro name, so a use of form Cfg reads true or false whatever
  // its macro is called. Of the rest, only `attr` is applied or not applied; other macros keep or
  // remove code.
  const char* word = u.form == uses::Form::Cfg ? (holds ? "true" : "false")
                     : u.macro == "attr"       ? (holds ? "applied" : "not applied")
                                               : (holds ? "kept" : "removed");
  if (u.cfg_attr.empty()) return word;
  return std::string(word) + " where `" + u.cfg_attr + "` holds";
}

// What the matrix found: the classes and, of those with a toolchain, the
// names and the uses that tell them apart.
struct Found {
  // The lists below hold indices into this one, and `telling` runs parallel to it, so classes must
  // not be reordered or dropped once find has filled them.
  std::vector<matrix::Class> classes;
  std::vector<size_t> chosen;   // the classes whose toolchains the CI runs, in order
  std::vector<size_t> covered;  // classes with a toolchain whose every package answers as under a chosen one
  std::vector<size_t> missing;  // classes without a toolchain that hold a configuration no chosen one builds
  // For each class: the uses whose answers set it apart from every other
  // class with a toolchain, in source order (see telling_uses).
  std::vector<std::vector<size_t>> telling;
};

// Whether use `u` answers differently in classes `a` and `b`, both of which build its package.
bool tells_apart(const MatrixRequest& r, const matrix::Class& a, const matrix::Class& b, size_t u) {
  // An answer counts only where both classes build the use's package. Without that test, a use
  // could be shown as the difference between two toolchains when one of them never compiles it.
  const size_t p = r.uses[u].package;
  return a.builds[p] && b.builds[p] && a.answers[u] != b.answers[u];
}

// The uses that set class `c` apart from each other chosen class: a few
// whose answers there differ from each other class's, taken greedily, the
// use that tells it from the most classes still left first. Classes that no
// use tells apart differ in the packages they build.
std::vector<size_t> telling_uses(const MatrixRequest& r, const Found& f, size_t c) {
  const matrix::Class& mine = f.classes[c];
  // The chosen classes not yet told apart from `c`. Say use 0 tells k1, use 1 tells k2 and k3, and
  // use 2 tells k1 and k2: the first round takes use 1, leaving k1, the second takes use 0, and
  // sorting gives 0, 1.
  std::vector<size_t> left;
  for (size_t k : f.chosen) {
    if (k != c) left.push_back(k);
  }
  std::vector<size_t> out;
  while (!left.empty()) {
    // `best` starts one past the last use and is an index only once `best_count` is above zero,
    // which is why the break below comes before it is used.
    size_t best = r.uses.size(), best_count = 0;
    for (size_t u = 0; u < r.uses.size(); ++u) {
      const auto count = static_cast<size_t>(std::count_if(
          left.begin(), left.end(), [&](size_t k) { return tells_apart(r, mine, f.classes[k], u); }));
      // The strict comparison leaves a tie with the earlier use, so the same request gives the
      // same listing each time.
      if (count > best_count) best = u, best_count = count;
    }
    if (best_count == 0) break;  // the rest build other packages
    out.push_back(best);
    // Since `best_count` is above zero here, each round removes at least one class, and so the
    // loop ends.
    left.erase(std::remove_if(left.begin(), left.end(),
                              [&](size_t k) { return tells_apart(r, mine, f.classes[k], best); }),
               left.end());
  }
  // Uses were picked by how much they tell; sorting the indices puts them back in the request's
  // order, which the output follows.
  std::sort(out.begin(), out.end());
  return out;
}

// Builds the inputs in the order of the request, so that in each class `answers` is indexed like
// r.uses and `builds` like r.packages. The selectors only point into `r`, which must stay alive
// and unmoved while they are used.
Found find(const MatrixRequest& r) {
  std::vector<matrix::Selector> selectors;
  for (const MatrixUse& u : r.uses) selectors.push_back(matrix::Selector{&u.selector, u.package});
  std::vector<ReleaseNumber> floors;
  for (const MatrixPackage& p : r.packages) floors.push_back(p.floor);
  Found f;
  f.classes = matrix::classes(selectors, floors, r.today);
  f.chosen = matrix::cover(f.classes, selectors, r.packages.size());
  for (size_t c = 0; c < f.classes.size(); ++c) {
    const bool chosen = std::find(f.chosen.begin(), f.chosen.end(), c) != f.chosen.end();
    if (chosen) continue;
    // A class left unchosen that has a toolchain is listed as covered. One without a toolchain is
    // listed only if it holds a configuration no chosen class builds; otherwise it is in neither
    // list, and the output does not mention it.
    if (f.classes[c].pick == matrix::Pick::Toolchain) {
      f.covered.push_back(c);
    } else if (matrix::has_uncovered(f.classes, selectors, r.packages.size(), f.chosen, c)) {
      f.missing.push_back(c);
    }
  }
  // There is one slot per class, not per chosen class, so that a class index works directly. Slots
  // of classes not chosen stay empty. telling_uses reads `classes` and `chosen`, so both must be
  // complete by now.
  f.telling.resize(f.classes.size());
  for (size_t c : f.chosen) f.telling[c] = telling_uses(r, f, c);
  return f;
}

// The names of the packages class `c` builds.
std::vector<std::string> built(const MatrixRequest& r, const matrix::Class& c) {
  std::vector<std::string> out;
  for (size_t p = 0; p < r.packages.size(); ++p) {
    if (c.builds[p]) out.push_back(r.packages[p].name);
  }
  return out;
}

// Callers ask only about classes whose pick is not Toolchain, so the empty string is not shown.
// With no default case, a compiler that checks switches can point out a newly added enumerator
// that lacks a reason.
const char* missing_reason(matrix::Pick pick) {
  switch (pick) {
    case matrix::Pick::DevOnly: return "dev builds only";
    case matrix::Pick::Unreleased: return "not released yet";
    case matrix::Pick::NoSuchRelease: return "no such release";
    case matrix::Pick::NoBetaName: return "no installable name is known for these betas";
    case matrix::Pick::TooShort: return "these nightlies are too near a change of release to name one surely";
    case matrix::Pick::Toolchain: break;
  }
  return "";
}

// Joins the counts that are above zero: 2 errors and 1 skipped part give "2 uses with errors, 1
// part not searched". The result is empty when nothing was left out, and human then omits the
// line.
std::string left_out(const MatrixRequest& r) {
  std::vector<std::string> parts;
  if (r.errors > 0) parts.push_back(plural(r.errors, "use", "uses") + " with errors");
  if (r.not_evaluated > 0) parts.push_back(plural(r.not_evaluated, "use", "uses") + " not evaluated");
  if (r.skipped > 0) parts.push_back(plural(r.skipped, "part", "parts") + " not searched");
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

// Counts only the uses that entered the matrix; those with errors or not evaluated are reported by
// left_out instead.
std::string summary(const MatrixRequest& r, size_t toolchains) {
  return plural(toolchains, "toolchain", "toolchains") + " for " + plural(r.uses.size(), "use", "uses") + " in " +
         plural(r.files_with_uses, "file", "files") + " (" + std::to_string(r.files) + " searched; " + r.label + ")";
}

std::string human(const MatrixRequest& r, const Found& f) {
  std::string out = "matrix: " + summary(r, f.chosen.size()) + "\n";
  for (const std::string& note : r.notes) out += "matrix: " + note + "\n";
  // Column widths are measured before anything is written. The name column takes every class into
  // account, including covered ones whose names are not printed, so it can be wider than the
  // longest name shown.
  size_t width = 0;
  for (const matrix::Class& c : f.classes) width = std::max(width, c.name.size());
  size_t location_width = 0, shown_width = 0;
  for (const std::vector<size_t>& telling : f.telling) {
    for (size_t u : telling) {
      location_width = std::max(location_width, r.uses[u].file.size() + 1 + std::to_string(r.uses[u].line).size());
      shown_width = std::max(shown_width, r.uses[u].shown.size());
    }
  }
  // Two spaces, the name column and two more, so that detail lines start under the compilers of
  // their toolchain.
  const std::string indent = "  " + std::string(width, ' ') + "  ";
  // Chosen classes come first, then those without a toolchain. The latter have no name, packages
  // or uses to print, so the loop gives their reason and moves on.
  std::vector<size_t> shown = f.chosen;
  shown.insert(shown.end(), f.missing.begin(), f.missing.end());
  for (size_t c : shown) {
    const matrix::Class& k = f.classes[c];
    if (k.pick != matrix::Pick::Toolchain) {
      out += std::string("  no toolchain: ") + missing_reason(k.pick) + " (" + k.compilers + ")\n";
      continue;
    }
    out += "  " + padded(k.name, width) + "  " + k.compilers + (k.not_yet_known ? " (not yet known to exist)" : "") +
           "\n";
    // With a single package the line would say the same under each toolchain, so it is left out.
    if (r.packages.size() > 1) {
      std::string names;
      for (const std::string& n : built(r, k)) names += (names.empty() ? "" : ", ") + n;
      out += indent + "builds " + names + "\n";
    }
    for (size_t u : f.telling[c]) {
      const MatrixUse& use = r.uses[u];
      out += indent + padded(use.file + ":" + std::to_string(use.line), location_width) + "  " +
             padded(use.shown, shown_width) + "  " + answer_word(use, k.answers[u]) + "\n";
    }
  }
  for (size_t c : f.covered) {
    out += "matrix: no toolchain of their own for " + f.classes[c].compilers +
           ": each package builds there as under a toolchain above\n";
  }
  const std::string missing = left_out(r);
  if (!missing.empty()) out += "matrix: left out " + missing + "\n";
  return out;
}

// Builds the lists as comma-joined text and wraps them in brackets at the end, passing them
// through raw() because they are already JSON; field() is for plain values. Classes without a
// toolchain go to `none` with a reason, the others to `each`.
std::string json(const MatrixRequest& r, const Found& f, const std::vector<std::string>& names) {
  std::string each, none, covered;
  std::vector<size_t> shown = f.chosen;
  shown.insert(shown.end(), f.missing.begin(), f.missing.end());
  for (size_t c : f.covered) covered += (covered.empty() ? "" : ",") + report::Json().field("compilers", f.classes[c].compilers).object();
  for (size_t n : shown) {
    const matrix::Class& k = f.classes[n];
    report::Json c;
    if (k.pick != matrix::Pick::Toolchain) {
      c.field("compilers", k.compilers).field("reason", missing_reason(k.pick));
      none += (none.empty() ? "" : ",") + c.object();
      continue;
    }
    std::string telling;
    for (size_t u : f.telling[n]) {
      const MatrixUse& use = r.uses[u];
      report::Json j;
      j.field("file", use.file).field("line", use.line).field("selector", use.shown);
      if (!use.cfg_attr.empty()) j.field("cfg_attr", use.cfg_attr);
      j.field("holds", static_cast<bool>(k.answers[u]));
      telling += (telling.empty() ? "" : ",") + j.object();
    }
    c.field("toolchain", k.name).field("compilers", k.compilers).field("known", !k.not_yet_known);
    c.raw("packages", report::json_list(built(r, k))).raw("uses", "[" + telling + "]");
    each += (each.empty() ? "" : ",") + c.object();
  }
  report::Json counts;
  counts.field("uses", r.uses.size()).field("files", r.files_with_uses).field("searched", r.files);
  counts.field("errors", r.errors).field("not_evaluated", r.not_evaluated).field("skipped", r.skipped);
  counts.field("supported", r.label);
  std::string floors;
  for (const MatrixPackage& p : r.packages) {
    // Indexed by the numeric value of the floor's source, so these names must follow the order of
    // that enum, and a new enumerator needs its entry here.
    static const char* const sources[] = {"rust-version", "dependency", "minimum", "msrv"};
    report::Json j;
    j.field("package", p.name).field("floor", std_string(to_string(p.floor)));
    j.field("from", sources[static_cast<size_t>(p.source.source)]);
    if (!p.source.by.empty()) j.field("by", p.source.by);
    const std::string note = floors::describe(p.name, p.source);
    if (!note.empty()) j.field("note", note);
    floors += (floors.empty() ? "" : ",") + j.object();
  }
  report::Json out;
  out.raw("toolchains", report::json_list(names)).raw("floors", "[" + floors + "]").raw("each", "[" + each + "]").raw("without_toolchain", "[" + none + "]");
  out.raw("covered", "[" + covered + "]");
  return out.raw("summary", counts.object()).line();
}

// GitHub's step outputs: the list of toolchains, and the matrix entries
// with the `-p` arguments of the packages each builds.
std::string github(const MatrixRequest& r, const Found& f, const std::vector<std::string>& names) {
  // Only chosen classes become entries, as a CI job needs a toolchain to install. `packages` is
  // one string, such as "-p a -p b", ready to be put into a command line.
  std::string include;
  for (size_t c : f.chosen) {
    std::string args;
    for (const std::string& n : built(r, f.classes[c])) args += (args.empty() ? "-p " : " -p ") + n;
    report::Json entry;
    entry.field("toolchain", f.classes[c].name).field("packages", args);
    include += (include.empty() ? "" : ",") + entry.object();
  }
  return "toolchains=" + report::json_list(names) + "\ninclude=[" + include + "]\n";
}

constexpr const char* PACKAGES_WORD = "{-p}";

// `word`, in `out`, with each `{}` and `{toolchain}` replaced by
// `toolchain`. Any other `{name}` (letters, digits, `-` and `_`) fails,
// setting `error`, as a misspelt placeholder would otherwise reach the
// command as it stands; `${name}` is the shell's and stays, as does any
// other text in braces.
bool with_toolchain(const std::string& word, const std::string& toolchain, std::string& out, std::string& error) {
  // Scans left to right and never looks again at what it has put in. With toolchain 1.63.0, `+{}`
  // becomes `+1.63.0`; `{a b}` is copied whole, as a space cannot be in a name; and in `{a{}` the
  // first brace is copied as text and the `{}` after it replaced. On failure `out` holds only part
  // of the word.
  out.clear();
  for (size_t at = 0; at < word.size();) {
    // The braces of a placeholder: `{`, then `}` before any other `{`.
    const size_t close = word[at] == '{' ? word.find_first_of("{}", at + 1) : std::string::npos;
    // npos stands both for a character that is not `{` and for a brace with none after it; either
    // way one character is copied. After a `$`, only the `{` is copied here, and the rest of the
    // name follows as ordinary text.
    if (close == std::string::npos || word[close] != '}' || (at > 0 && word[at - 1] == '$')) {
      out += word[at++];
      continue;
    }
    const std::string name = word.substr(at + 1, close - at - 1);
    const bool is_name = std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
    // The empty name must be tested first, because all_of is true for an empty range and `{}`
    // would otherwise be refused as an unknown placeholder.
    if (name.empty() || name == "toolchain") {
      out += toolchain;
    } else if (is_name) {
      error = "unknown placeholder `{" + name + "}` in `" + word +
              "`: the command may hold `{}` or `{toolchain}` (the toolchain) and a word `{-p}`";
      return false;
    } else {
      out += word.substr(at, close - at + 1);
    }
    at = close + 1;
  }
  return true;
}

// One run of the command, before its placeholders are filled in; run_each turns it into a
// matrix_run::Job that holds the finished words.
struct Job {
  std::string toolchain;
  std::vector<std::string> packages;
};

// Runs `command` once per job, each `{}` in its words replaced by the job's
// toolchain and a word `{-p}` by its packages; `listing`, the matrix, goes
// to stderr first.
cli::Output run_each(const std::vector<Job>& jobs, const std::string& command, const std::string& listing,
                     bool json) {
  Result<std::vector<std::string>, std::string> words = process::split_words(command);
  if (!words.ok()) return cli::Output{EXIT_USAGE, "", "error: --run: " + words.error() + "\n"};
  // Every command is built before the first one runs, so a bad placeholder ends in a usage error
  // with nothing run and no listing printed.
  std::vector<matrix_run::Job> commands;
  for (const Job& job : jobs) {
    Result<std::vector<std::string>, std::string> argv = command_for(words.value(), job.toolchain, job.packages);
    if (!argv.ok()) return cli::Output{EXIT_USAGE, "", "error: --run: " + argv.error() + "\n"};
    commands.push_back(matrix_run::Job{job.toolchain, argv.take()});
  }
  std::fwrite(listing.data(), 1, listing.size(), stderr);
  return matrix_run::run(commands, json);
}

}  // namespace

// For example, the words `cargo`, `+{}`, `test`, `{-p}` with toolchain 1.63.0 and packages a and b
// give `cargo +1.63.0 test -p a -p b`. With no packages, `{-p}` adds no words at all.
Result<std::vector<std::string>, std::string> command_for(const std::vector<std::string>& words,
                                                          const std::string& toolchain,
                                                          const std::vector<std::string>& packages) {
  std::vector<std::string> argv;
  for (std::string w : words) {
    if (w == PACKAGES_WORD) {
      for (const std::string& p : packages) {
        argv.push_back("-p");
        argv.push_back(p);
      }
      continue;
    }
    // This must come before with_toolchain, which would take `-p` for a name and report an unknown
    // placeholder instead of explaining the rule.
    if (w.find(PACKAGES_WORD) != std::string::npos) {
      return "`" + std::string(PACKAGES_WORD) + "` stands for several words, so it must be a word of its own, not part of `" +
             w + "`";
    }
    std::string put, error;
    if (!with_toolchain(w, toolchain, put, error)) return error;
    argv.push_back(put);
  }
  return argv;
}

// `names` and `jobs` are filled in the order of f.chosen, so the listing and the runs name the
// toolchains in the same order. A format other than json or github is shown as human.
cli::Output matrix(const MatrixRequest& r) {
  const Found f = find(r);
  std::vector<std::string> names;
  std::vector<Job> jobs;
  for (size_t c : f.chosen) {
    names.push_back(f.classes[c].name);
    jobs.push_back(Job{f.classes[c].name, built(r, f.classes[c])});
  }
  std::string listing;
  if (r.format == "json") {
    listing = json(r, f, names);
  } else if (r.format == "github") {
    listing = github(r, f, names);
  } else {
    listing = human(r, f);
  }
  // With --run, stdout is the commands' (or in JSON the results'): the
  // matrix goes to stderr, in the format asked.
  if (r.run) return run_each(jobs, *r.run, listing, r.format == "json");
  return cli::Output{EXIT_OK, listing, ""};
}

}  // namespace cairnmark::maintain

namespace cairnmark::cli {

namespace {

// The floor of each selected package (toolchains/floors.hpp), what the
// output says of those that are not their own rust-version, and the labels
// of the supported compilers of the packages with uses.
struct Floors {
  std::vector<maintain::MatrixPackage> packages;
  std::vector<std::string> notes;
  std::vector<std::string> labels;
};

// Fails only when --msrv is not a release. An unresolved dependency graph is no failure: it adds a
// note, and the floors are still computed.
Result<Floors, std::string> matrix_floors(const Request& o, const Packages& p, const analysis::Analysis& a) {
  std::optional<ReleaseNumber> msrv;
  if (o.msrv) {
    msrv = package::parse_release(*o.msrv);
    if (!msrv) return "--msrv `" + *o.msrv + "` is not a release like 1.63 or 1.63.0";
  }
  Floors out;
  if (!p.unresolved.empty()) {
    // Starts with the first line of Cargo's output and replaces it with the text of the first line
    // that begins with "error: ". So "Updating index" followed by "error: no matching package"
    // gives "no matching package". If no newline follows, the length is larger than the text left
    // and substr stops at its end.
    std::string reason = p.unresolved.substr(0, p.unresolved.find('\n'));
    for (size_t at = 0; at != std::string::npos; at = p.unresolved.find('\n', at + 1)) {
      const size_t from = at == 0 ? 0 : at + 1;
      if (p.unresolved.compare(from, 7, "error: ") == 0) {
        reason = p.unresolved.substr(from + 7, p.unresolved.find('\n', from) - from - 7);
        break;
      }
    }
    out.notes.push_back("Cargo could not resolve the dependency graph (" + reason +
                        "), so the floors count only each package's own rust-version");
  }
  for (const package::Package* pkg : p.selected) {
    // The pointer difference is the package's index, which holds only while the pointers in
    // p.selected point into p.metadata.packages itself and not into a copy.
    const auto index = static_cast<size_t>(pkg - p.metadata.packages.data());
    const floors::Floor f = floors::floor_of(p.metadata, index, msrv);
    out.packages.push_back(maintain::MatrixPackage{pkg->name, f.release, f});
    const std::string note = floors::describe(pkg->name, f);
    if (!note.empty()) out.notes.push_back(note);
    // Reached when the package's floor comes from elsewhere and is above the release asked for, as
    // with --msrv 1.60 for a package whose floor is 1.63.
    if (msrv && f.source != floors::Source::Msrv && *msrv < f.release) {
      out.notes.push_back("--msrv " + *o.msrv + " leaves `" + pkg->name + "` at " + std_string(to_string(f.release)) +
                          ": it never lowers a floor");
    }
  }
  // Labels come only from files with uses, each kept once in the order first met. With --msrv they
  // are all alike, so a single label remains.
  for (const auto& file : a.files) {
    if (file->uses.empty()) continue;
    const std::string label = o.msrv                        ? "--msrv " + *o.msrv
                              : file->package->rust_version ? "rust-version " + *file->package->rust_version
                                                            : "no rust-version";
    if (std::find(out.labels.begin(), out.labels.end(), label) == out.labels.end()) out.labels.push_back(label);
  }
  // Keeps the list from being empty, so the summary has something to say even when no file holds a
  // use.
  if (out.labels.empty()) out.labels.push_back(o.msrv ? "--msrv " + *o.msrv : "no uses");
  return out;
}

}  // namespace

// The exit status is that of maintain::matrix: uses left out for errors and parts not searched are
// counted and noted, but do not change it. Only a bad --msrv returns before that.
Output run_matrix(const Request& o, const Packages& p) {
  const analysis::Analysis a = analysis::analyze(p.selected, p.metadata.workspace_root, {o.max_file_size, 0});
  Result<Floors, std::string> floors = matrix_floors(o, p, a);
  if (!floors.ok()) return Output{EXIT_USAGE, "", "error: " + floors.error() + "\n"};
  maintain::MatrixRequest r;
  r.files = a.files.size();
  r.files_with_uses = files_with_uses(a);
  r.label = summary_label(floors.value().labels);
  r.format = o.format == Format::Json ? "json" : o.format == Format::Github ? "github" : "human";
  r.run = o.run;
  r.today = time::today();
  r.packages = floors.value().packages;
  r.notes = floors.value().notes;
  std::string notes;
  for (const analysis::Skipped& s : a.skipped) {
    ++r.skipped;
    // Written as human text whatever --format says, because the notes go to the error output and
    // not into the listing.
    notes += skipped_output(s, Format::Human);
  }
  for (const auto& file : a.files) {
    const auto at = std::find(p.selected.begin(), p.selected.end(), file->package);
    // The position in p.selected serves as the index into r.packages, because matrix_floors adds
    // one package per selected one, in the same order. It relies on each analysed file belonging
    // to a selected package.
    const auto package = static_cast<size_t>(at - p.selected.begin());
    for (const analysis::Found& u : file->uses) {
      // Tested before the missing selector, so that a use built from metavariables counts as not
      // evaluated and not as an error.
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
      r.uses.push_back(maintain::MatrixUse{file->path, u.at.line, words::shown_use(u.use, u.reading), u.use.form, u.use.macro,
                                           u.use.cfg_attr, std::move(*again.selector), package});
    }
  }
  Output out = maintain::matrix(r);
  out.err = notes + out.err;
  return out;
}

}  // namespace cairnmark::cli
