#include "verbs/maintain.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "scan/analysis.hpp"
#include "toolchains/matrix.hpp"
#include "verbs/matrix_run.hpp"
#include "os/platform.hpp"
#include "os/process.hpp"

namespace cairnmark::maintain {

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

std::string plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// ---- fix: git --------------------------------------------------------------------

// The files of `files` (relative to `dir`) that git shows with uncommitted
// changes or untracked, each with what git says; or why git cannot tell.
Result<std::vector<std::string>, std::string> dirty(const std::string& dir, const std::vector<std::string>& files) {
  Result<process::Finished, std::string> prefix =
      process::run({"git", "-C", dir, "rev-parse", "--show-prefix"}, true, true);
  if (!prefix.ok()) return prefix.error();
  if (prefix.value().status != 0) return dir + " is not in a git repository";
  std::string base = prefix.value().out;
  while (!base.empty() && (base.back() == '\n' || base.back() == '\r')) base.pop_back();
  std::vector<std::string> argv = {"git", "-C", dir, "status", "--porcelain=v1", "-z", "--untracked-files=all", "--"};
  for (const std::string& f : files) argv.push_back(":(literal)" + f);
  Result<process::Finished, std::string> status = process::run(argv, true, true);
  if (!status.ok()) return status.error();
  if (status.value().status != 0) return std::string("`git status` failed in ") + dir;
  std::vector<std::string> out;
  const std::string& text = status.value().out;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\0', at);
    const std::string entry = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    if (entry.size() < 4) continue;
    const std::string code = entry.substr(0, 2);
    std::string path = entry.substr(3);
    if (code[0] == 'R' || code[0] == 'C') {  // the original path follows
      const size_t next = text.find('\0', at);
      at = next == std::string::npos ? text.size() : next + 1;
    }
    if (path.compare(0, base.size(), base) == 0) path = path.substr(base.size());
    const char* what = code == "??" ? "untracked" : code[0] != ' ' && code[1] == ' ' ? "staged" : "modified";
    out.push_back(path + " (" + what + ")");
  }
  return out;
}

// ---- fix: the files on disk -------------------------------------------------------

// What fix needs to know of a file before it writes it.
struct OnDisk {
  std::string real_path;  // where its bytes are, every symbolic link followed
  bool link = false;      // the path itself is a symbolic link
  platform::Status status{0, 1, true};
};

Result<OnDisk, std::string> on_disk(const std::string& path) {
  OnDisk out;
  Result<platform::Status, std::string> status = platform::status(path);
  if (!status.ok()) return "cannot find " + path + ": " + status.error();
  out.real_path = platform::real_path(path);
  if (out.real_path.empty()) return "cannot find " + path;
  out.link = platform::is_symbolic_link(path);
  out.status = status.take();
  return out;
}

std::string octal_mode(uint32_t mode) {
  char out[8];
  std::snprintf(out, sizeof out, "%04o", static_cast<unsigned>(mode & 07777));
  return out;
}

// ---- fix: writing ----------------------------------------------------------------

// Writes the file where its bytes are: through its symbolic links, which
// stay links, and in place when it has other hard links, which a rename
// would leave with the old text; else whole through a temporary file.
Result<void, std::string> write_file(const OnDisk& file, const std::string& text) {
  return file.status.links > 1 ? platform::overwrite(file.real_path, text) : platform::replace(file.real_path, text);
}

// `real` (absolute) as a path relative to the workspace root `root`, or
// whole when it is not below it.
std::string below_root(const std::string& real, const std::string& root) {
  std::string r = platform::real_path(root);
  if (r.empty()) r = root;
  const std::optional<std::string> inside = platform::below(real, r);
  return inside && !inside->empty() ? *inside : real;
}

struct Planned {
  std::string file;       // as shown
  std::string full_path;
  const std::string* text;
  std::vector<fix::Edit> edits;
  OnDisk disk;
  std::string written_as;  // the file written, as git knows it: `file`, or a link's target
};

// How a use is shown in the list of those left: `since(1.70)`,
// `attr(since(1.70), ..)`, `cfg!(stable)`.
std::string shown_use(const uses::Use& use, const uses::Reading& reading) {
  if (use.form == uses::Form::Cfg) return "cfg!(" + reading.text + ")";
  if (use.macro == "attr") return "attr(" + reading.text + ", ..)";
  return reading.text;
}

// The uses of the files that always or never hold and were left as
// written, a line each, after a line that says how many.
std::string left_uses(const FixRequest& r, const std::vector<bool>& refused) {
  std::string lines;
  size_t count = 0;
  for (size_t i = 0; i < r.files.size(); ++i) {
    if (refused[i]) continue;
    const FixFile& file = r.files[i];
    for (const fix::Left& left : fix::left_as_written(file.uses, file.floor)) {
      const std::optional<text_host::Range> at = file.source->range(left.use->begin);
      const size_t line = file.lines->position(at ? at->begin : 0).line;
      lines += "  " + file.path + ":" + std::to_string(line) + ": " + shown_use(*left.use, *left.reading) +
               (left.always ? " always holds" : " never holds") + " (" + left.why + ")\n";
      ++count;
    }
  }
  if (count == 0) return "";
  return "fix: " + plural(count, "use", "uses") + " left as written, to be edited by hand:\n" + lines;
}

}  // namespace

cli::Output fix(const FixRequest& r) {
  cli::Output output{EXIT_OK, "", ""};
  std::vector<Planned> changed;
  size_t left_alone = r.skipped.size();
  for (const std::string& skipped : r.skipped) output.err += skipped;
  // The names each package's modules reach through other modules' names,
  // which no file's imports may lose.
  std::vector<fix::SharedNames> shared_of(r.files.size());
  analysis::parallel_for(r.files.size(), 0, [&](size_t i) {
    const FixFile& file = r.files[i];
    shared_of[i] = fix::shared_names(*file.source, file.tokens, file.edition, file.uses, file.floor, file.crate_name);
  });
  std::map<std::string, fix::SharedNames> shared;
  for (size_t i = 0; i < r.files.size(); ++i) {
    fix::SharedNames& package = shared[r.files[i].package];
    package.before.insert(shared_of[i].before.begin(), shared_of[i].before.end());
    package.after.insert(shared_of[i].after.begin(), shared_of[i].after.end());
  }
  // Each file is planned on its own; their sources are theirs alone.
  std::vector<Result<std::vector<fix::Edit>, fix::Refusal>> plans;
  plans.reserve(r.files.size());
  for (size_t i = 0; i < r.files.size(); ++i) plans.emplace_back(std::vector<fix::Edit>{});
  analysis::parallel_for(r.files.size(), 0, [&](size_t i) {
    const FixFile& file = r.files[i];
    plans[i] = fix::plan(*file.source, file.tokens, file.edition, file.uses, file.floor, file.crate_name,
                         shared.at(file.package));
  });
  std::vector<bool> refused(r.files.size(), false);
  for (size_t i = 0; i < r.files.size(); ++i) {
    const FixFile& file = r.files[i];
    Result<std::vector<fix::Edit>, fix::Refusal>& edits = plans[i];
    if (!edits.ok()) {
      const fix::Refusal& e = edits.error();
      output.err += report::render(report::Diagnostic{"error", e.message + "; the file is left alone", file.path,
                                                      file.lines, e.offset, std::max(e.offset, e.end), "", true, ""}) +
                    "\n";
      ++left_alone;
      refused[i] = true;
      continue;
    }
    if (edits.value().empty()) continue;
    Result<OnDisk, std::string> disk = on_disk(file.full_path);
    if (!disk.ok()) {
      output.err += "error: " + disk.error() + "; the file is left alone\n";
      ++left_alone;
      refused[i] = true;
      continue;
    }
    if (!disk.value().status.writable) {
      output.err += "error: " + file.path + " is read-only (mode " + octal_mode(disk.value().status.mode) +
                    "), so fix leaves it alone; make it writable (" + platform::MAKE_WRITABLE + ") to fix it\n";
      ++left_alone;
      refused[i] = true;
      continue;
    }
    const std::string written_as = disk.value().link ? below_root(disk.value().real_path, r.root) : file.path;
    changed.push_back(Planned{file.path, file.full_path, &file.source->text(), edits.take(), disk.take(), written_as});
  }
  if (left_alone > 0) output.status = EXIT_FAILED;
  const std::string left = left_uses(r, refused);

  if (r.dry_run) {
    // The diff names the files git holds the text of: a link's target.
    std::vector<std::string> diffs(changed.size());
    analysis::parallel_for(changed.size(), 0, [&](size_t i) {
      diffs[i] = fix::diff(changed[i].written_as, *changed[i].text, changed[i].edits);
    });
    for (const std::string& d : diffs) output.out += d;
    output.err += "fix: " + plural(changed.size(), "file", "files") + " would change (" + r.label +
                  "); --dry-run: nothing written" +
                  (left_alone > 0 ? "; " + plural(left_alone, "file", "files") + " left alone" : "") + "\n" + left;
    return output;
  }
  if (!changed.empty() && !r.allow_dirty) {
    std::vector<std::string> files;
    for (const Planned& p : changed) files.push_back(p.written_as);
    Result<std::vector<std::string>, std::string> found = dirty(r.root, files);
    if (!found.ok()) {
      output.err += "error: " + found.error() +
                    ", so fix cannot tell whether it would overwrite changes not saved in git; pass --allow-dirty "
                    "to fix anyway\n";
      output.status = EXIT_USAGE;
      return output;
    }
    if (!found.value().empty()) {
      output.err += "error: the files fix would change have uncommitted changes:\n";
      for (const std::string& f : found.value()) output.err += "  " + f + "\n";
      output.err += "commit or stash them first, or pass --allow-dirty to fix anyway\n";
      output.status = EXIT_USAGE;
      return output;
    }
  }
  std::vector<Result<void, std::string>> writes;
  writes.reserve(changed.size());
  for (size_t i = 0; i < changed.size(); ++i) writes.emplace_back();
  analysis::parallel_for(changed.size(), 0, [&](size_t i) {
    writes[i] = write_file(changed[i].disk, fix::apply(*changed[i].text, changed[i].edits));
  });
  size_t written = 0;
  for (size_t i = 0; i < changed.size(); ++i) {
    const Planned& p = changed[i];
    const Result<void, std::string>& w = writes[i];
    if (!w.ok()) {
      output.err += "error: " + w.error() + "\n";
      output.status = EXIT_FAILED;
      continue;
    }
    ++written;
    output.out += "fixed " + p.file + " (" + plural(p.edits.size(), "edit", "edits") +
                  (p.written_as != p.file ? ", written to " + p.written_as + " through the link" : "") + ")\n";
  }
  output.out += "fix: " + plural(written, "file", "files") + " changed (" + r.label + ")" +
                (left_alone > 0 ? "; " + plural(left_alone, "file", "files") + " left alone" : "") + "\n" + left;
  return output;
}

// ---- matrix ------------------------------------------------------------------------

namespace {

// The word a use's answer is shown as.
std::string answer_word(const MatrixUse& u, bool holds) {
  const char* word = u.form == uses::Form::Cfg ? (holds ? "true" : "false")
                     : u.macro == "attr"       ? (holds ? "applied" : "not applied")
                                               : (holds ? "kept" : "removed");
  if (u.cfg_attr.empty()) return word;
  return std::string(word) + " where `" + u.cfg_attr + "` holds";
}

std::string json_list(const std::vector<std::string>& names) {
  std::string out = "[";
  for (size_t k = 0; k < names.size(); ++k) out += (k > 0 ? "," : "") + report::json_string(names[k]);
  return out + "]";
}

std::string padded(const std::string& s, size_t width) {
  return s + std::string(width > s.size() ? width - s.size() : 0, ' ');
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
    c.raw("packages", json_list(built(r, k))).raw("uses", "[" + telling + "]");
    each += (each.empty() ? "" : ",") + c.object();
  }
  report::Json counts;
  counts.field("uses", r.uses.size()).field("files", r.files_with_uses).field("searched", r.files);
  counts.field("errors", r.errors).field("not_evaluated", r.not_evaluated).field("skipped", r.skipped);
  counts.field("supported", r.label);
  report::Json out;
  out.raw("toolchains", json_list(names)).raw("each", "[" + each + "]").raw("without_toolchain", "[" + none + "]");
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
  return "toolchains=" + json_list(names) + "\ninclude=[" + include + "]\n";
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

}  // namespace cairnmark::maintain
