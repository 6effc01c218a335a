#include "verbs/fix_driver.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "os/platform.hpp"
#include "os/process.hpp"
#include "output/diff.hpp"
#include "output/places.hpp"
#include "output/words.hpp"
#include "scan/analysis.hpp"
#include "verbs/run.hpp"

namespace cairnmark::maintain {

namespace {

using cli::EXIT_FAILED;
using cli::EXIT_OK;
using cli::EXIT_USAGE;
using words::plural;
using words::shown_use;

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

// The uses of the files that always or never hold and were left as
// written, a line each, after a line that says how many.
std::string left_uses(const FixRequest& r, const std::vector<bool>& refused,
                      const std::vector<std::vector<fix::Held>>& held) {
  std::string lines;
  size_t count = 0;
  for (size_t i = 0; i < r.files.size(); ++i) {
    if (refused[i]) continue;
    const FixFile& file = r.files[i];
    std::vector<fix::Left> lefts = fix::left_as_written(file.uses, file.floor);
    for (fix::Left& l : fix::held_uses(*file.source, file.uses, held[i], file.floor)) lefts.push_back(std::move(l));
    std::stable_sort(lefts.begin(), lefts.end(), [&](const fix::Left& a, const fix::Left& b) {
      const std::optional<text_host::Range> ra = file.source->range(a.use->begin), rb = file.source->range(b.use->begin);
      return (ra ? ra->begin : 0) < (rb ? rb->begin : 0);
    });
    for (const fix::Left& left : lefts) {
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
  std::vector<std::vector<fix::Held>> held(r.files.size());  // uses fix decided but leaves, to list
  plans.reserve(r.files.size());
  for (size_t i = 0; i < r.files.size(); ++i) plans.emplace_back(std::vector<fix::Edit>{});
  analysis::parallel_for(r.files.size(), 0, [&](size_t i) {
    const FixFile& file = r.files[i];
    plans[i] = fix::plan(*file.source, file.tokens, file.edition, file.uses, file.floor, file.crate_name,
                         shared.at(file.package), &held[i]);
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
  const std::string left = left_uses(r, refused, held);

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

}  // namespace cairnmark::maintain

namespace cairnmark::cli {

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

}  // namespace cairnmark::cli
