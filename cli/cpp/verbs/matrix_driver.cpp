#include "verbs/matrix_driver.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "output/places.hpp"
#include "output/report.hpp"
#include "output/words.hpp"
#include "scan/analysis.hpp"
#include "time.hpp"
#include "toolchains/matrix.hpp"
#include "verbs/matrix_run.hpp"
#include "verbs/run.hpp"
#include "os/platform.hpp"
#include "os/process.hpp"

namespace cairnmark::matrix_driver {

namespace {

using cli::EXIT_FAILED;
using cli::EXIT_OK;
using cli::EXIT_USAGE;
using words::padded;
using words::plural;

// The word a use's answer is shown as.
std::string answer_word(const MatrixUse& u, bool holds) {
  const char* word = u.form == uses::Form::Cfg ? (holds ? "true" : "false")
                     : u.macro == "attr"       ? (holds ? "applied" : "not applied")
                                               : (holds ? "kept" : "removed");
  if (u.cfg_attr.empty()) return word;
  return std::string(word) + " where `" + u.cfg_attr + "` holds";
}

// What the matrix found: the classes and, of those with a toolchain, the
// names and the uses that tell them apart.
struct Found {
  std::vector<matrix::Class> classes;
  std::vector<size_t> chosen;  // the classes with a toolchain, in order
  // For each class: the uses whose answers set it apart from every other
  // class with a toolchain, in source order (see telling_uses).
  std::vector<std::vector<size_t>> telling;
};

// Whether use `u` answers differently in classes `a` and `b`, both of which build its package.
bool tells_apart(const MatrixRequest& r, const matrix::Class& a, const matrix::Class& b, size_t u) {
  const size_t p = r.uses[u].package;
  return a.builds[p] && b.builds[p] && a.answers[u] != b.answers[u];
}

// The uses that set class `c` apart from each other chosen class: a few
// whose answers there differ from each other class's, taken greedily, the
// use that tells it from the most classes still left first. Classes that no
// use tells apart differ in the packages they build.
std::vector<size_t> telling_uses(const MatrixRequest& r, const Found& f, size_t c) {
  const matrix::Class& mine = f.classes[c];
  std::vector<size_t> left;
  for (size_t k : f.chosen) {
    if (k != c) left.push_back(k);
  }
  std::vector<size_t> out;
  while (!left.empty()) {
    size_t best = r.uses.size(), best_count = 0;
    for (size_t u = 0; u < r.uses.size(); ++u) {
      const auto count = static_cast<size_t>(std::count_if(
          left.begin(), left.end(), [&](size_t k) { return tells_apart(r, mine, f.classes[k], u); }));
      if (count > best_count) best = u, best_count = count;
    }
    if (best_count == 0) break;  // the rest build other packages
    out.push_back(best);
    left.erase(std::remove_if(left.begin(), left.end(),
                              [&](size_t k) { return tells_apart(r, mine, f.classes[k], best); }),
               left.end());
  }
  std::sort(out.begin(), out.end());
  return out;
}

Found find(const MatrixRequest& r) {
  std::vector<matrix::Selector> selectors;
  for (const MatrixUse& u : r.uses) selectors.push_back(matrix::Selector{&u.selector, u.package});
  std::vector<ReleaseNumber> floors;
  for (const MatrixPackage& p : r.packages) floors.push_back(p.floor);
  Found f;
  f.classes = matrix::classes(selectors, floors, r.today);
  for (size_t c = 0; c < f.classes.size(); ++c) {
    if (f.classes[c].pick == matrix::Pick::Toolchain) f.chosen.push_back(c);
  }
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

std::string left_out(const MatrixRequest& r) {
  std::vector<std::string> parts;
  if (r.errors > 0) parts.push_back(plural(r.errors, "use", "uses") + " with errors");
  if (r.not_evaluated > 0) parts.push_back(plural(r.not_evaluated, "use", "uses") + " not evaluated");
  if (r.skipped > 0) parts.push_back(plural(r.skipped, "part", "parts") + " not searched");
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

std::string summary(const MatrixRequest& r, size_t toolchains) {
  return plural(toolchains, "toolchain", "toolchains") + " for " + plural(r.uses.size(), "use", "uses") + " in " +
         plural(r.files_with_uses, "file", "files") + " (" + std::to_string(r.files) + " searched; " + r.label + ")";
}

std::string human(const MatrixRequest& r, const Found& f) {
  std::string out = "matrix: " + summary(r, f.chosen.size()) + "\n";
  size_t width = 0;
  for (const matrix::Class& c : f.classes) width = std::max(width, c.name.size());
  size_t location_width = 0, shown_width = 0;
  for (const std::vector<size_t>& telling : f.telling) {
    for (size_t u : telling) {
      location_width = std::max(location_width, r.uses[u].file.size() + 1 + std::to_string(r.uses[u].line).size());
      shown_width = std::max(shown_width, r.uses[u].shown.size());
    }
  }
  const std::string indent = "  " + std::string(width, ' ') + "  ";
  for (size_t c = 0; c < f.classes.size(); ++c) {
    const matrix::Class& k = f.classes[c];
    if (k.pick != matrix::Pick::Toolchain) {
      out += std::string("  no toolchain: ") + missing_reason(k.pick) + " (" + k.compilers + ")\n";
      continue;
    }
    out += "  " + padded(k.name, width) + "  " + k.compilers + (k.not_yet_known ? " (not yet known to exist)" : "") +
           "\n";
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
  const std::string missing = left_out(r);
  if (!missing.empty()) out += "matrix: left out " + missing + "\n";
  return out;
}

std::string json(const MatrixRequest& r, const Found& f, const std::vector<std::string>& names) {
  std::string each, none;
  for (size_t n = 0; n < f.classes.size(); ++n) {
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
  report::Json out;
  out.raw("toolchains", report::json_list(names)).raw("each", "[" + each + "]").raw("without_toolchain", "[" + none + "]");
  return out.raw("summary", counts.object()).line();
}

// GitHub's step outputs: the list of toolchains, and the matrix entries
// with the `-p` arguments of the packages each builds.
std::string github(const MatrixRequest& r, const Found& f, const std::vector<std::string>& names) {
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
    if (w.find(PACKAGES_WORD) != std::string::npos) {
      return "`" + std::string(PACKAGES_WORD) + "` stands for several words, so it must be a word of its own, not part of `" +
             w + "`";
    }
    for (size_t at = w.find("{}"); at != std::string::npos; at = w.find("{}", at + toolchain.size())) {
      w.replace(at, 2, toolchain);
    }
    argv.push_back(w);
  }
  return argv;
}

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
  if (r.run) return run_each(jobs, *r.run, r.format == "human" ? listing : "", r.format == "json");
  return cli::Output{EXIT_OK, listing, ""};
}

}  // namespace cairnmark::matrix_driver

namespace cairnmark::cli {

// The floor of each selected package for the matrix: its own supported
// compilers; a package without uses that declares none is built from the
// lowest floor of the others.
std::vector<matrix_driver::MatrixPackage> matrix_packages(const Request& o, const Packages& p, const Supports& supports) {
  std::vector<matrix_driver::MatrixPackage> out;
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
    out.push_back(matrix_driver::MatrixPackage{pkg->name, floor ? *floor : lowest.value_or(ReleaseNumber{0, 0})});
  }
  return out;
}

Output run_matrix(const Request& o, const Packages& p) {
  const analysis::Survey a = analysis::analyze(p.selected, p.metadata.workspace_root, {o.max_file_size, 0});
  Result<Supports, std::string> supports = supports_of(o, a);
  if (!supports.ok()) return Output{EXIT_USAGE, "", "error: " + supports.error() + "\n"};
  matrix_driver::MatrixRequest r;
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
      r.uses.push_back(matrix_driver::MatrixUse{file->path, u.at.line, words::shown_use(u.use, u.reading), u.use.form, u.use.macro,
                                           u.use.cfg_attr, std::move(*again.selector), package});
    }
  }
  Output out = matrix_driver::matrix(r);
  out.err = notes + out.err;
  return out;
}

}  // namespace cairnmark::cli
