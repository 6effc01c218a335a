/*
 * Turns a request into text and an exit status for two commands. fix goes through fixed stages:
 * plan edits for each file in parallel, gather the plans in request order, then either print diffs
 * or ask git about the files, write them and report. Nothing is written until the git check has
 * passed or been waived. matrix has the selectors sorted into classes, lists one toolchain name
 * per class that has one, and can then run a command once for each name. Both commands return
 * their text in a cli::Output, except that run_each writes its progress straight to stdout.
 */
#include "maintain.hpp"

#include <algorithm>
#include <cstdio>
#include <map>

#include "analysis.hpp"
#include "matrix.hpp"
#include "platform.hpp"
#include "process.hpp"

namespace cairnmark::maintain {

namespace {

// 1 means that a file was left alone or not written, or that a toolchain's command failed. 2 means
// the command stopped before writing or running anything.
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
  // With -z, git separates entries by NUL and does not quote paths, so names with spaces or
  // newlines come through intact. Untracked files are listed one by one instead of as their
  // directory.
  std::vector<std::string> argv = {"git", "-C", dir, "status", "--porcelain=v1", "-z", "--untracked-files=all", "--"};
  // Without the literal prefix git would read characters such as * or [ in a file name as a
  // pattern and could match other files.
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
    // The shortest real entry is two status letters, a space and a one-letter path.
    if (entry.size() < 4) continue;
    const std::string code = entry.substr(0, 2);
    std::string path = entry.substr(3);
    // A rename or copy takes two NUL-ended fields, the new path and then the old one. The old one
    // has no status letters, so it must be stepped over or it would be parsed as an entry.
    if (code[0] == 'R' || code[0] == 'C') {  // the original path follows
      const size_t next = text.find('\0', at);
      at = next == std::string::npos ? text.size() : next + 1;
    }
    // Git gives paths from the top of the repository, while the caller names files from dir. With
    // dir at ws inside the repository, base is "ws/" and "ws/src/lib.rs" becomes "src/lib.rs"; at
    // the top, base is empty and nothing is cut.
    if (path.compare(0, base.size(), base) == 0) path = path.substr(base.size());
    // The first letter is the index, the second the working tree. "M " is staged, while " M" and
    // "MM" are modified because the working tree differs from the index.
    const char* what = code == "??" ? "untracked" : code[0] != ' ' && code[1] == ' ' ? "staged" : "modified";
    out.push_back(path + " (" + what + ")");
  }
  return out;
}

// A file with at least one edit, carried from planning to the diff or the write. The text is
// borrowed from the request's source, so that source must stay alive and unchanged until the edits
// are applied.
struct Planned {
  std::string file;       // as shown
  std::string full_path;
  const std::string* text;
  std::vector<fix::Edit> edits;
};

}  // namespace

cli::Output fix(const FixRequest& r) {
  cli::Output output{EXIT_OK, "", ""};
  std::vector<Planned> changed;
  // Files that could not be searched count from the start, so they lead to exit status 1 even when
  // all the others are fixed.
  size_t left_alone = r.skipped.size();
  for (const std::string& skipped : r.skipped) output.err += skipped;
  // Each file is planned on its own; their sources are theirs alone.
  std::vector<Result<std::vector<fix::Edit>, fix::Refusal>> plans;
  plans.reserve(r.files.size());
  // Every slot exists before the workers start, so each assigns only its own index and the vector
  // never grows under them.
  for (size_t i = 0; i < r.files.size(); ++i) plans.emplace_back(std::vector<fix::Edit>{});
  analysis::parallel_for(r.files.size(), 0, [&](size_t i) {
    const FixFile& file = r.files[i];
    plans[i] = fix::plan(*file.source, file.tokens, file.edition, file.uses, file.floor, file.crate_name);
  });
  // Plans are read back in request order on one thread, so the output does not depend on which
  // worker finished first.
  for (size_t i = 0; i < r.files.size(); ++i) {
    const FixFile& file = r.files[i];
    Result<std::vector<fix::Edit>, fix::Refusal>& edits = plans[i];
    if (!edits.ok()) {
      const fix::Refusal& e = edits.error();
      output.err += report::render(report::Diagnostic{"error", e.message + "; the file is left alone", file.path,
                                                      file.lines, e.offset, e.offset, "", true, ""}) +
                    "\n";
      ++left_alone;
      continue;
    }
    // A file that needs no edits is not counted, not checked with git and not rewritten.
    if (edits.value().empty()) continue;
    changed.push_back(Planned{file.path, file.full_path, &file.source->text(), edits.take()});
  }
  // This does not stop the run: files with good plans are still written.
  if (left_alone > 0) output.status = EXIT_FAILED;

  // A dry run ends before git is asked, so it also works on changed files or outside a repository.
  // Diffs go to out and the count to err, which keeps the diff output free of other text.
  if (r.dry_run) {
    std::vector<std::string> diffs(changed.size());
    analysis::parallel_for(changed.size(), 0, [&](size_t i) { diffs[i] = fix::diff(changed[i].file, *changed[i].text, changed[i].edits); });
    for (const std::string& d : diffs) output.out += d;
    output.err += "fix: " + plural(changed.size(), "file", "files") + " would change (" + r.label +
                  "); --dry-run: nothing written" +
                  (left_alone > 0 ? "; " + plural(left_alone, "file", "files") + " left alone" : "") + "\n";
    return output;
  }
  if (!changed.empty() && !r.allow_dirty) {
    std::vector<std::string> files;
    for (const Planned& p : changed) files.push_back(p.file);
    Result<std::vector<std::string>, std::string> found = dirty(r.root, files);
    // Not being able to ask git is treated like finding changes: nothing is written.
    if (!found.ok()) {
      output.err += "error: " + found.error() +
                    ", so fix cannot tell whether it would overwrite changes not saved in git; pass --allow-dirty "
                    "to fix anyway\n";
      output.status = EXIT_USAGE;
      return output;
    }
    // One changed file is enough to hold back all of them, so a refusal never leaves the package
    // half fixed.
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
    writes[i] = platform::replace(changed[i].full_path, fix::apply(*changed[i].text, changed[i].edits));
  });
  size_t written = 0;
  // Each write stands alone, and a failed one does not undo the others. With three files and one
  // failure, two are reported as fixed, the summary says 2 files changed, and the status is 1.
  for (size_t i = 0; i < changed.size(); ++i) {
    const Planned& p = changed[i];
    const Result<void, std::string>& w = writes[i];
    if (!w.ok()) {
      output.err += "error: " + w.error() + "\n";
      output.status = EXIT_FAILED;
      continue;
    }
    ++written;
    output.out += "fixed " + p.file + " (" + plural(p.edits.size(), "edit", "edits") + ")\n";
  }
  output.out += "fix: " + plural(written, "file", "files") + " changed (" + r.label + ")" +
                (left_alone > 0 ? "; " + plural(left_alone, "file", "files") + " left alone" : "") + "\n";
  return output;
}

// ---- matrix ------------------------------------------------------------------------

namespace {

// The word a use's answer is shown as.
const char* answer_word(const MatrixUse& u, bool holds) {
  if (u.form == uses::Form::Cfg) return holds ? "true" : "false";
  if (u.macro == "attr") return holds ? "applied" : "not applied";
  return holds ? "kept" : "removed";
}

std::string json_list(const std::vector<std::string>& names) {
  std::string out = "[";
  for (size_t k = 0; k < names.size(); ++k) out += (k > 0 ? "," : "") + report::json_string(names[k]);
  return out + "]";
}

std::string padded(const std::string& s, size_t width) {
  return s + std::string(width > s.size() ? width - s.size() : 0, ' ');
}

// The uses only class `c` among the chosen ones answers as it does.
std::vector<std::pair<size_t, bool>> own_uses(const std::vector<matrix::Class>& classes, size_t c) {
  // Take toolchain classes A, B and C answering two uses with (true, false), (true, true) and
  // (false, true). A gets the second use, since only A says false there; C gets the first; B gets
  // none, since A or C shares each of its answers. Classes without a toolchain are not compared,
  // and a lone class keeps every use.
  std::vector<std::pair<size_t, bool>> out;
  for (size_t u = 0; u < classes[c].answers.size(); ++u) {
    const bool mine = classes[c].answers[u];
    bool shared = false;
    for (size_t k = 0; k < classes.size() && !shared; ++k) {
      shared = k != c && classes[k].pick == matrix::Pick::Toolchain && classes[k].answers[u] == mine;
    }
    if (!shared) out.push_back({u, mine});
  }
  return out;
}

std::string human(const MatrixRequest& r, const std::vector<matrix::Class>& classes, size_t toolchains) {
  std::string out = "matrix: " + plural(toolchains, "toolchain", "toolchains") + " for " +
                    plural(r.uses.size(), "use", "uses") + " of cairnmark in " + plural(r.files, "file", "files") +
                    " (" + r.label + ")\n";
  size_t width = 0;
  for (const matrix::Class& c : classes) width = std::max(width, c.name.size());
  for (size_t c = 0; c < classes.size(); ++c) {
    const matrix::Class& k = classes[c];
    if (k.pick != matrix::Pick::Toolchain) {
      out += std::string("  no toolchain: ") + k.members +
             (k.pick == matrix::Pick::DevOnly ? " (dev builds only)" : " (not released yet)") + "\n";
      continue;
    }
    out += "  " + padded(k.name, width) + "  " + k.members + "\n";
    const std::vector<std::pair<size_t, bool>> own = own_uses(classes, c);
    // The columns are sized from this class's own uses, so they line up within a class but may
    // differ between classes.
    size_t location_width = 0, shown_width = 0;
    for (const auto& [u, holds] : own) {
      location_width = std::max(location_width, r.uses[u].location.size());
      shown_width = std::max(shown_width, r.uses[u].shown.size());
      (void)holds;
    }
    for (const auto& [u, holds] : own) {
      out += "  " + std::string(width, ' ') + "  " + padded(r.uses[u].location, location_width) + "  " +
             padded(r.uses[u].shown, shown_width) + "  " + answer_word(r.uses[u], holds) + "\n";
    }
  }
  if (r.left_out > 0) out += "matrix: " + plural(r.left_out, "use or file", "uses or files") + " with errors left out\n";
  return out;
}

// A command's words as shown: quoted where they hold spaces or are empty.
std::string shown_command(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += ' ';
    // The quotes are for display only; the command is run from the word list itself.
    const bool quote = w.empty() || w.find_first_of(" \t'\"") != std::string::npos;
    out += quote ? "'" + w + "'" : w;
  }
  return out;
}

cli::Output run_each(const std::vector<std::string>& toolchains, const std::string& command, std::string listing) {
  Result<std::vector<std::string>, std::string> words = process::split_words(command);
  // The command is split once, before any name is put in, so a name can never break a word in two.
  // A command that cannot be split ends here with nothing printed or run.
  if (!words.ok()) return cli::Output{EXIT_USAGE, "", "error: --run: " + words.error() + "\n"};
  // What is printed goes out before each command runs, so that the
  // commands' own output follows it in order.
  std::fwrite(listing.data(), 1, listing.size(), stdout);
  std::vector<std::string> failed;
  for (const std::string& toolchain : toolchains) {
    std::vector<std::string> argv;
    // Each word is copied, so the placeholders are still there for the next toolchain.
    for (std::string w : words.value()) {
      // The search resumes after the inserted name. For "+{}" and stable, the match at 1 gives
      // "+stable" and the next search starts at 7.
      for (size_t at = w.find("{}"); at != std::string::npos; at = w.find("{}", at + toolchain.size())) {
        w.replace(at, 2, toolchain);
      }
      argv.push_back(w);
    }
    const std::string line = "matrix: running `" + shown_command(argv) + "`\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    // Text still in the buffer would otherwise appear after the command's own output when stdout
    // is a pipe or file.
    std::fflush(stdout);
    Result<process::Finished, std::string> done = process::run(argv, false);
    std::string result;
    // A command that could not be run and one that exits with a nonzero status both count as
    // failed, and the loop goes on to the next toolchain.
    if (!done.ok()) {
      result = "matrix: " + toolchain + ": " + done.error() + "\n";
      failed.push_back(toolchain);
    } else if (done.value().status != 0) {
      result = "matrix: " + toolchain + ": failed with exit status " + std::to_string(done.value().status) + "\n";
      failed.push_back(toolchain);
    } else {
      result = "matrix: " + toolchain + ": ok\n";
    }
    std::fwrite(result.data(), 1, result.size(), stdout);
    std::fflush(stdout);
  }
  // With three toolchains where beta fails, this reads "matrix: 2 of 3 toolchains passed; failed:
  // beta".
  std::string summary = "matrix: " + std::to_string(toolchains.size() - failed.size()) + " of " +
                        plural(toolchains.size(), "toolchain", "toolchains") + " passed";
  for (size_t k = 0; k < failed.size(); ++k) summary += (k == 0 ? "; failed: " : ", ") + failed[k];
  return cli::Output{failed.empty() ? EXIT_OK : EXIT_FAILED, summary + "\n", ""};
}

}  // namespace

cli::Output matrix(const MatrixRequest& r) {
  // The selectors keep the order of r.uses, so an answer's index in a class is also the index of
  // its use; own_uses and human rely on this. The pointers refer into the request.
  std::vector<const Expr*> selectors;
  for (const MatrixUse& u : r.uses) selectors.push_back(&u.selector);
  const std::vector<matrix::Class> classes = matrix::classes(selectors, r.floor, r.today);
  std::vector<std::string> names;
  for (const matrix::Class& c : classes) {
    if (c.pick == matrix::Pick::Toolchain) names.push_back(c.name);
  }
  std::string listing;
  if (r.format == "json") {
    listing = json_list(names) + "\n";
  } else if (r.format == "github") {
    // This is the name=value form that a GitHub Actions step writes as an output, with the JSON
    // list on the same line.
    listing = "toolchains=" + json_list(names) + "\n";
  } else {
    listing = human(r, classes, names.size());
  }
  // When a command is run, only the human listing is printed ahead of it; the json and github
  // lists are dropped.
  if (r.run) return run_each(names, *r.run, r.format == "human" ? listing : "");
  return cli::Output{EXIT_OK, listing, ""};
}

}  // namespace cairnmark::maintain
