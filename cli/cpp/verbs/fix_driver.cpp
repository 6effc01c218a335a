#include "verbs/fix_driver.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "fix/imports.hpp"
#include "fix/plan.hpp"
#include "os/platform.hpp"
#include "os/process.hpp"
#include "output/diff.hpp"
#include "output/places.hpp"
#include "output/words.hpp"
#include "scan/analysis.hpp"
#include "time.hpp"
#include "toolchains/matrix.hpp"
#include "workspace/modules.hpp"
#include "verbs/fix_check.hpp"
#include "verbs/fix_git.hpp"
#include "verbs/fix_leftovers.hpp"
#include "verbs/run.hpp"

namespace cairnmark::fix_driver {

namespace {

using cli::EXIT_FAILED;
using cli::EXIT_OK;
using cli::EXIT_USAGE;
using words::plural;
using words::shown_use;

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
  size_t index;           // into FixRequest::files
  std::string file;       // as shown
  std::string full_path;
  const std::string* text;
  std::vector<fix::Edit> edits;
  OnDisk disk;
  std::string written_as;  // the file written, as git knows it: `file`, or a link's target
  std::string fixed;       // the text with the edits
};

size_t line_at(const std::string& text, size_t offset) {
  return 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + std::min(offset, text.size()), '\n'));
}

// The uses of the files that always or never hold and were left as
// written, a line each, after a line that says how many; each at its line
// in the file as it is now (`written`: the edits a file was given). `held`:
// for each file, the uses its plan decided but left (fix::Held).
std::string left_uses(const FixRequest& r, const std::vector<bool>& refused,
                      const std::map<size_t, const Planned*>& written,
                      const std::vector<std::vector<fix::Held>>& held) {
  std::string lines;
  size_t count = 0;
  for (size_t i = 0; i < r.files.size(); ++i) {
    if (refused[i]) continue;
    const FixFile& file = r.files[i];
    const auto now = written.find(i);
    std::vector<fix::Left> lefts = fix::left_as_written(file.uses, file.floor);
    if (i < held.size()) {
      for (fix::Left& l : fix::held_uses(*file.source, file.uses, held[i], file.floor)) lefts.push_back(std::move(l));
    }
    std::stable_sort(lefts.begin(), lefts.end(), [&](const fix::Left& a, const fix::Left& b) {
      const std::optional<text_host::Range> ra = file.source->range(a.use->begin), rb = file.source->range(b.use->begin);
      return (ra ? ra->begin : 0) < (rb ? rb->begin : 0);
    });
    for (const fix::Left& left : lefts) {
      const std::optional<text_host::Range> at = file.source->range(left.use->begin);
      const size_t offset = at ? at->begin : 0;
      const size_t line = now == written.end() ? file.lines->position(offset).line
                                               : line_at(now->second->fixed, fix::moved(offset, now->second->edits));
      lines += "  " + file.path + ":" + std::to_string(line) + ": " + shown_use(*left.use, *left.reading) +
               (left.simplified ? " is not simplified" : left.always ? " always holds" : " never holds") + " (" +
               left.why + ")\n";
      ++count;
    }
  }
  if (count == 0) return "";
  return "fix: " + plural(count, "use", "uses") + " left as written, to be edited by hand:\n" + lines;
}

// ---- fix: the compiler's checks ----------------------------------------------------

// One configuration checked, and what it said before fix wrote.
struct Baseline {
  CheckConfig config;
  std::vector<std::string> manifests;  // the packages it checks
  Checked before;
};

// The configurations to check: Cargo's own, and with --all-toolchains each
// of the matrix's toolchains rustup has; `unchecked` gets the others, each
// with why.
std::vector<CheckConfig> configurations(const FixRequest& r, std::vector<std::string>& unchecked) {
  std::vector<CheckConfig> out = {cargo_config()};
  out[0].release = r.cargo_release;
  const std::vector<std::string> own = {out[0].toolchain};
  std::vector<std::string> others;
  for (const std::string& t : r.toolchains) {
    if (out[0].toolchain.empty() || installed_as(t, own).empty()) others.push_back(t);
  }
  if (!r.all_toolchains) {
    if (others.empty()) return out;
    std::string list;
    for (const std::string& t : others) list += (list.empty() ? "" : ", ") + t;
    unchecked.push_back("the matrix's " + list + " (--all-toolchains checks those rustup has installed)");
    return out;
  }
  const std::vector<std::string> installed = installed_toolchains();
  for (const std::string& t : others) {
    const std::string as = installed_as(t, installed);
    if (as.empty()) {
      unchecked.push_back(t + " (not installed: rustup toolchain install " + t + ")");
    } else {
      out.push_back(rustup_config(t, as));
      out.back().release = package::parse_release(t);  // a stable release's; a channel's is the newest
    }
  }
  return out;
}

// The compiler's messages as it prints them, at most `most`, each once (a
// library's message comes again from its test target).
std::string rendered(const std::vector<const Message*>& messages, size_t most) {
  std::string out;
  std::set<std::string> shown;
  size_t more = 0;
  for (const Message* m : messages) {
    const std::string text = m->rendered.empty() ? m->level + ": " + m->text + "\n" : m->rendered;
    if (!shown.insert(text).second) continue;
    if (shown.size() > most) {
      ++more;
    } else {
      out += text;
    }
  }
  if (more > 0) out += "(and " + plural(more, "message", "messages") + " more)\n";
  return out;
}

std::vector<const Message*> errors_of(const Checked& c) {
  std::vector<const Message*> out;
  for (const Message& m : c.messages) {
    if (m.level == "error") out.push_back(&m);
  }
  return out;
}

// The packages' manifests of the files to write, once each.
// The packages of the files to write, once each: a manifest and the
// rust-version it declares.
using Manifests = std::vector<std::pair<std::string, std::optional<ReleaseNumber>>>;
Manifests manifests_of(const FixRequest& r, const std::vector<Planned>& changed) {
  Manifests out;
  for (const Planned& p : changed) {
    const FixFile& f = r.files[p.index];
    const bool known = std::any_of(out.begin(), out.end(), [&](const auto& m) { return m.first == f.package; });
    if (!known) out.emplace_back(f.package, f.rust_version);
  }
  return out;
}

// Those of `manifests` that Cargo builds with the compiler of `c`: not those
// whose rust-version is newer, which `unchecked` gets.
std::vector<std::string> buildable(const CheckConfig& c, const Manifests& manifests, const std::string& root,
                                   std::vector<std::string>& unchecked) {
  std::vector<std::string> out;
  for (const auto& [manifest, rust_version] : manifests) {
    if (c.release && rust_version && *c.release < *rust_version) {
      unchecked.push_back(below_root(manifest, root) + " with " + c.name + " (1." + std::to_string(c.release->minor) +
                          ", older than the package's rust-version 1." + std::to_string(rust_version->minor) + ")");
    } else {
      out.push_back(manifest);
    }
  }
  return out;
}

// Puts every written file back as it was; the files that could not be, each with why.
std::string put_back(const std::vector<Planned>& changed, const std::vector<bool>& written) {
  std::string failures;
  for (size_t i = 0; i < changed.size(); ++i) {
    if (!written[i]) continue;
    Result<void, std::string> w = write_file(changed[i].disk, *changed[i].text);
    if (!w.ok()) failures += "error: cannot put " + changed[i].file + " back: " + w.error() + "\n";
  }
  return failures;
}

// Which of `changed` (none: of the files fix did not write) a file is, by
// the name the compiler gives it, relative to the workspace root: matched
// by where its bytes are.
class FileNames {
 public:
  FileNames(const std::string& root, const std::vector<const Planned*>& changed) : root_(root), changed_(changed) {}

  std::optional<size_t> of(const std::string& name) {
    const auto found = known_.find(name);
    if (found != known_.end()) return found->second;
    const std::string real = platform::real_path(platform::is_absolute(name) ? name : platform::join(root_, name));
    std::optional<size_t> out;
    for (size_t i = 0; i < changed_.size() && !real.empty(); ++i) {
      if (changed_[i]->disk.real_path == real) out = i;
    }
    return known_[name] = out;
  }

 private:
  std::string root_;
  std::vector<const Planned*> changed_;
  std::map<std::string, std::optional<size_t>> known_;
};

// Where a place in the text before fix is in the files as `written` now:
// the same in a file not written; moved by the edits in one written,
// unless they changed its bytes.
Moved moved_by(FileNames& names, const std::vector<const Planned*>& written) {
  return [&names, written](const Place& p) -> std::optional<Place> {
    const std::optional<size_t> f = names.of(p.file);
    if (!f) return p;
    const std::vector<fix::Edit>& edits = written[*f]->edits;
    for (const fix::Edit& e : edits) {
      if (e.begin < p.end && p.begin < std::max(e.end, e.begin + 1)) return std::nullopt;
    }
    return Place{p.file, fix::moved(p.begin, edits), fix::moved(p.end, edits), p.primary};
  };
}

// What the checks after writing found that was not there before.
struct Regressions {
  std::string words;  // in words; "" when nothing
  // The new messages, when each is a lint and no check failed without a
  // message; else none: what holding back uses may answer.
  std::vector<Message> lints;
};

// The checks after writing, each against what its configuration said
// before fix wrote; `written`: the files as they are now.
Regressions regressions(const std::vector<Baseline>& baselines, const FixRequest& r,
                        const std::vector<const Planned*>& written) {
  Regressions out;
  bool only_lints = true;
  FileNames names(r.root, written);
  const Moved moved = moved_by(names, written);
  for (const Baseline& b : baselines) {
    const Checked after = check(b.config, b.manifests, r.cargo_args, true);
    std::vector<const Message*> fresh = new_messages(b.before.messages, after.messages, moved);
    if (fresh.empty() && (after.built || !b.before.built)) continue;
    out.words += "with " + check_command(b.config) + " (" + b.config.name + "), the compiler now reports " +
                 (fresh.empty() ? "a failure: " + after.failure + "\n" : "what it did not before:\n") +
                 rendered(fresh, 20);
    if (fresh.empty()) only_lints = false;
    for (const Message* m : fresh) {
      if (!is_lint(*m)) only_lints = false;
      out.lints.push_back(*m);
    }
  }
  if (!only_lints) out.lints.clear();
  return out;
}

using Plans = std::vector<Result<std::vector<fix::Edit>, fix::Refusal>>;

// Per package: each name the files use through other modules' names, and
// how many files do.
using FilesAfter = std::map<std::string, std::map<std::string, size_t>>;

// For each file, the files its `mod NAME;` declarations load whose top
// level reaches the module around the declaration by a glob of its names
// (fix::Children): where an import it no longer uses may move. A file that
// more than one declaration loads is no one's child; one whose glob is
// `use crate::*;` is a child only of a declaration at a root's top level;
// one that names nothing else its glob brings in is none.
std::vector<fix::Children> children_of(const FixRequest& r, const std::vector<fix::FileLinks>& links) {
  std::map<std::pair<std::string, std::string>, size_t> by_path;  // (package, relative) -> file
  for (size_t i = 0; i < r.files.size(); ++i) by_path[{r.files[i].package, r.files[i].relative}] = i;
  // file -> the file and declaration of each `mod NAME;` that loads it
  std::map<size_t, std::vector<std::pair<size_t, const fix::ModuleFile*>>> loaded_by;
  for (size_t i = 0; i < r.files.size(); ++i) {
    const FixFile& f = r.files[i];
    for (const fix::ModuleFile& m : links[i].module_files) {
      for (const std::string& path : modules::candidates(f.relative, f.mod_rs, m.declared)) {
        const auto found = by_path.find({f.package, path});
        if (found == by_path.end()) continue;
        loaded_by[found->second].emplace_back(i, &m);
        break;
      }
    }
  }
  std::vector<fix::Children> out(r.files.size());
  for (const auto& [child, by] : loaded_by) {
    if (by.size() != 1 || !links[child].top) continue;
    const auto [parent, declaration] = by.front();
    const fix::FileTop& top = *links[child].top;
    if (top.of_crate && (declaration->module != 0 || !r.files[parent].root)) continue;
    // A glob that would be left unused once the crate's names leave it
    // takes none of them.
    if (!fix::uses_glob_otherwise(top, *declaration)) continue;
    out[parent].files.push_back(fix::ChildFile{child, declaration->module, top});
  }
  return out;
}

// The names the package's files other than `i` use through other modules'
// names that only `children` (of `i`) use, each by its glob.
std::set<std::string> only_theirs(const FixRequest& r, size_t i, const std::vector<fix::ChildFile>& children,
                                  const std::vector<fix::SharedNames>& shared_of, const FilesAfter& files_after) {
  std::set<std::string> out;
  const auto package = files_after.find(r.files[i].package);
  if (children.empty() || package == files_after.end()) return out;
  for (const auto& [name, files] : package->second) {
    const size_t others = files - shared_of[i].after.count(name);
    size_t theirs = 0;
    for (const fix::ChildFile& c : children) theirs += c.top.through_glob.count(name);
    if (others > 0 && others == theirs) out.insert(name);
  }
  return out;
}

// The plans with the imports moved into other files added to those files'
// edits, a file's additions at one place written as one edit, in the order
// of the files they come from.
void add_moved(Plans& plans, const std::vector<std::vector<fix::ChildEdit>>& moved) {
  std::vector<std::vector<fix::Edit>> added(plans.size());
  for (size_t i = 0; i < moved.size(); ++i) {
    if (!plans[i].ok()) continue;
    for (const fix::ChildEdit& c : moved[i]) {
      std::vector<fix::Edit>& to = added[c.id];
      if (!to.empty() && to.back().begin == c.edit.begin) {
        to.back().text += c.edit.text;
      } else {
        to.push_back(c.edit);
      }
    }
  }
  for (size_t i = 0; i < plans.size(); ++i) {
    if (added[i].empty() || !plans[i].ok()) continue;
    std::vector<fix::Edit> edits = plans[i].take();
    for (fix::Edit& e : added[i]) edits.push_back(std::move(e));
    plans[i] = fix::settled(std::move(edits));
  }
}

// Each file's edits, or why it is left alone. The names each package's
// modules reach through other modules' names, which no file's imports may
// lose, are gathered first, with the files each file's `mod NAME;` loads;
// then each file is planned on its own (their sources are theirs alone),
// and the imports that move into other files are added to theirs. A file
// left alone takes none: the files that would move an import into it are
// planned again without it.
Plans plan_files(const FixRequest& r, std::vector<std::vector<fix::Held>>& held) {
  held.assign(r.files.size(), {});
  std::vector<fix::SharedNames> shared_of(r.files.size());
  std::vector<fix::FileLinks> links(r.files.size());
  analysis::parallel_for(r.files.size(), 0, [&](size_t i) {
    const FixFile& file = r.files[i];
    shared_of[i] = fix::shared_names(*file.source, file.tokens, file.edition, file.uses, file.floor, file.crate_name,
                                     &links[i]);
  });
  std::map<std::string, fix::SharedNames> shared;
  FilesAfter files_after;  // per package: name -> files using it
  for (size_t i = 0; i < r.files.size(); ++i) {
    fix::SharedNames& package = shared[r.files[i].package];
    package.before.insert(shared_of[i].before.begin(), shared_of[i].before.end());
    package.after.insert(shared_of[i].after.begin(), shared_of[i].after.end());
    for (const std::string& name : shared_of[i].after) ++files_after[r.files[i].package][name];
  }
  // What the package's other files use so, for plan (which adds the file's
  // own): an import that only this file's modules use may move into them.
  auto shared_elsewhere = [&](size_t i) {
    fix::SharedNames out{shared.at(r.files[i].package).before, {}};
    for (const auto& [name, files] : files_after[r.files[i].package]) {
      if (files > shared_of[i].after.count(name)) out.after.insert(name);
    }
    return out;
  };
  std::vector<fix::Children> children = children_of(r, links);
  for (size_t i = 0; i < r.files.size(); ++i) {
    children[i].only_theirs = only_theirs(r, i, children[i].files, shared_of, files_after);
  }
  std::vector<std::vector<fix::ChildEdit>> moved(r.files.size());
  Plans plans;
  plans.reserve(r.files.size());
  for (size_t i = 0; i < r.files.size(); ++i) plans.emplace_back(std::vector<fix::Edit>{});
  auto plan_one = [&](size_t i) {
    const FixFile& file = r.files[i];
    held[i].clear();
    moved[i].clear();
    plans[i] = fix::plan(*file.source, file.tokens, file.edition, file.uses, file.floor, file.crate_name,
                         shared_elsewhere(i), &held[i], &children[i], &moved[i]);
  };
  analysis::parallel_for(r.files.size(), 0, plan_one);
  std::vector<size_t> again;
  for (size_t i = 0; i < r.files.size(); ++i) {
    const auto refused = [&](const fix::ChildFile& c) { return !plans[c.id].ok(); };
    std::vector<fix::ChildFile>& files = children[i].files;
    if (std::none_of(files.begin(), files.end(), refused)) continue;
    files.erase(std::remove_if(files.begin(), files.end(), refused), files.end());
    children[i].only_theirs = only_theirs(r, i, files, shared_of, files_after);
    again.push_back(i);
  }
  analysis::parallel_for(again.size(), 0, [&](size_t k) { plan_one(again[k]); });
  add_moved(plans, moved);
  return plans;
}

// What fix leaves alone, and why, as it goes.
struct LeftAlone {
  std::vector<bool> refused;  // for each of the request's files
  size_t count = 0;           // refused, and the parts not searched
  std::string err;
  void refuse(size_t i, const std::string& why) {
    refused[i] = true;
    ++count;
    err += why;
  }
};

// The files with edits that fix may write, each with its new text.
std::vector<Planned> writable(const FixRequest& r, Plans& plans, LeftAlone& left) {
  std::vector<Planned> changed;
  for (size_t i = 0; i < r.files.size(); ++i) {
    const FixFile& file = r.files[i];
    Result<std::vector<fix::Edit>, fix::Refusal>& edits = plans[i];
    if (!edits.ok()) {
      const fix::Refusal& e = edits.error();
      left.refuse(i, report::render(report::Diagnostic{"error", e.message + "; the file is left alone", file.path,
                                                       file.lines, e.offset, std::max(e.offset, e.end), "", true,
                                                       ""}) +
                         "\n");
      continue;
    }
    if (edits.value().empty()) continue;
    Result<OnDisk, std::string> disk = on_disk(file.full_path);
    if (!disk.ok()) {
      left.refuse(i, "error: " + disk.error() + "; the file is left alone\n");
      continue;
    }
    if (!disk.value().status.writable) {
      left.refuse(i, "error: " + file.path + " is read-only (mode " + octal_mode(disk.value().status.mode) +
                         "), so fix leaves it alone; make it writable (" + platform::MAKE_WRITABLE + ") to fix it\n");
      continue;
    }
    const std::string written_as = disk.value().link ? below_root(disk.value().real_path, r.root) : file.path;
    changed.push_back(Planned{i, file.path, file.full_path, &file.source->text(), edits.take(), disk.take(),
                              written_as, ""});
  }
  analysis::parallel_for(changed.size(), 0,
                         [&](size_t i) { changed[i].fixed = fix::apply(*changed[i].text, changed[i].edits); });
  return changed;
}

// A file whose module the edits of another remove is read by no build after
// them: it is not edited, and said so.
void drop_unreachable(const FixRequest& r, std::vector<Planned>& changed, LeftAlone& left) {
  if (!r.unreachable_after || changed.empty()) return;
  std::vector<std::pair<size_t, std::string>> texts;
  for (const Planned& p : changed) texts.emplace_back(p.index, p.fixed);
  const std::set<size_t> gone = r.unreachable_after(texts);
  for (size_t i = 0; i < r.files.size(); ++i) {
    if (gone.count(i) == 0) continue;
    left.err += "note: " + r.files[i].path +
                " is no longer read by the build once fix removes the module that loads it; it is left as it "
                "is (delete it if nothing else needs it)\n";
    left.refused[i] = true;
  }
  changed.erase(std::remove_if(changed.begin(), changed.end(), [&](const Planned& p) { return gone.count(p.index); }),
                changed.end());
}

std::string left_count(const LeftAlone& left) {
  return left.count > 0 ? "; " + plural(left.count, "file", "files") + " left alone" : "";
}

// Why git's word stops fix from writing `changed`, or nothing.
std::optional<std::string> git_refusal(const FixRequest& r, const std::vector<Planned>& changed) {
  std::vector<ToWrite> files;
  for (const Planned& p : changed) files.push_back(ToWrite{p.written_as, p.disk.real_path});
  Result<GitSays, std::string> found = git_state(r.root, files);
  if (!found.ok()) {
    return "error: " + found.error() +
           ", so fix cannot tell whether it would overwrite changes not saved in git; pass --allow-dirty to fix "
           "anyway\n";
  }
  std::string out;
  if (!found.value().outside_git.empty()) {
    out = "error: these files fix would change are not in a git repository, so it cannot tell whether it would "
          "overwrite changes not saved:\n";
    for (const std::string& f : found.value().outside_git) out += "  " + f + "\n";
    return out + "pass --allow-dirty to fix anyway\n";
  }
  if (!found.value().dirty.empty()) {
    out = "error: the files fix would change have uncommitted changes:\n";
    for (const std::string& f : found.value().dirty) out += "  " + f + "\n";
    return out + "commit or stash them first, or pass --allow-dirty to fix anyway\n";
  }
  return std::nullopt;
}

// The compiler's word on the packages before anything is written, in each
// configuration (`baselines`), those that do not build with one but Cargo's
// own added to `unchecked`; or why fix must not write.
std::optional<std::string> check_before(const FixRequest& r, const Manifests& manifests,
                                        std::vector<Baseline>& baselines, std::vector<std::string>& unchecked) {
  std::vector<CheckConfig> configs = configurations(r, unchecked);
  for (size_t k = 0; k < configs.size(); ++k) {
    CheckConfig& c = configs[k];
    std::vector<std::string> mine = buildable(c, manifests, r.root, unchecked);
    if (mine.empty()) continue;
    Checked before = check(c, mine, r.cargo_args);
    if (!before.built && k == 0 && !r.broken_code) {
      const std::vector<const Message*> errors = errors_of(before);
      return (before.started ? "error: the package does not build before fix: "
                             : "error: fix cannot check the package before it writes: ") +
             (errors.empty() ? before.failure + "\n" : "`" + check_command(c) + "` reports\n" + rendered(errors, 20)) +
             "fix has written nothing; " + (before.started ? "make it build first" : "make Cargo runnable") +
             ", or pass --broken-code to fix it anyway\n";
    }
    if (!before.built && k > 0) {
      unchecked.push_back(c.name + " (the package does not build with it before fix)");
      continue;
    }
    baselines.push_back(Baseline{std::move(c), std::move(mine), std::move(before)});
  }
  return std::nullopt;
}

// ---- fix: the uses held back for what the checks after writing found ----

// How many times fix plans again after a check, holding back the uses
// whose edits brought new warnings, before it puts every file back.
constexpr size_t RETRIES = 3;

// The plan of every file, with the uses `holds` names held back.
struct Round {
  FixRequest request;  // with those uses marked held (fix::UseRef::hold)
  Plans plans;
  std::vector<std::vector<fix::Held>> held;  // for each file, the uses its plan decided but left
  std::vector<Planned> changed;
  LeftAlone left;
};

Round plan_round(const FixRequest& r, const std::map<UseAt, std::string>& holds) {
  Round out;
  out.request = r;
  FixRequest& again = out.request;
  for (const auto& [at, why] : holds) again.files[at.first].uses[at.second].hold = why;
  out.left.refused.assign(r.files.size(), false);
  out.left.count = r.skipped.size();
  for (const std::string& skipped : r.skipped) out.left.err += skipped;
  out.plans = plan_files(again, out.held);
  out.changed = writable(again, out.plans, out.left);
  drop_unreachable(again, out.changed, out.left);
  return out;
}

// The edits of `p` in its text as written, each with the uses it was made
// for: those of its file fix edits (not under `cfg_attr`, not held) whose
// bytes it overlaps, or within which it inserts.
WrittenFile written_file(const FixRequest& r, const Planned& p) {
  const FixFile& file = r.files[p.index];
  std::vector<std::pair<size_t, size_t>> extents(file.uses.size(), {1, 0});  // none: begin past end
  for (size_t k = 0; k < file.uses.size(); ++k) {
    const fix::UseRef& u = file.uses[k];
    if (!fix::left_reason(*u.use).empty() || !u.hold.empty()) continue;
    const std::optional<text_host::Range> b = file.source->range(u.use->begin), e = file.source->range(u.use->end);
    if (b && e) extents[k] = {b->begin, e->end};
  }
  WrittenFile out;
  for (const fix::Edit& e : p.edits) {
    const size_t at = fix::moved(e.begin, p.edits);
    Change c{at, at + e.text.size(), {}};
    for (size_t k = 0; k < extents.size(); ++k) {
      const auto [ub, ue] = extents[k];
      if (ub > ue) continue;
      const bool overlaps = e.begin < e.end ? e.begin < ue && ub < e.end : ub <= e.begin && e.begin <= ue;
      if (overlaps) c.uses.push_back(k);
    }
    out.changes.push_back(std::move(c));
  }
  out.items = items_of(p.fixed, file.edition);
  return out;
}

// Why a use is held back for `m`: the compiler's own words.
std::string held_for(const Message& m) {
  const char* says = m.level == "warning" ? " would warn: " : " would deny: ";
  return std::string(m.code.rfind("clippy::", 0) == 0 ? "clippy" : "rustc") + says + m.text;
}

// The uses behind `warnings`, each with why it is to be held back (of the
// request's files, by FixFile::uses); none when a warning is about no use
// of the files written.
std::optional<std::map<UseAt, std::string>> holds_for(const std::vector<Message>& warnings, const FixRequest& r,
                                                      const std::vector<const Planned*>& written) {
  std::vector<WrittenFile> files(written.size());
  analysis::parallel_for(written.size(), 0, [&](size_t i) { files[i] = written_file(r, *written[i]); });
  FileNames names(r.root, written);
  const auto file_of = [&names](const std::string& name) { return names.of(name); };
  std::map<UseAt, std::string> out;
  for (const Message& m : warnings) {
    const std::set<UseAt> behind = uses_behind(m, files, file_of);
    if (behind.empty()) return std::nullopt;
    for (const auto& [f, u] : behind) {
      std::string& why = out[{written[f]->index, u}];
      const std::string more = held_for(m);
      if (why.find(more) == std::string::npos) why += (why.empty() ? "" : "; ") + more;
    }
  }
  return out;
}

// Every file fix wrote, as written now.
struct OnDiskNow {
  std::vector<Planned> first;          // the files the first plan changed; only these are written
  std::vector<bool> written;           // each of `first` written at least once
  std::vector<std::string> text;       // the text each has now
  std::vector<std::string> failed;     // why its first write failed, or ""
};

// The files of `changed` that are on disk with their edits.
std::vector<const Planned*> on_disk_of(const std::vector<Planned>& changed, const OnDiskNow& now) {
  std::vector<const Planned*> out;
  for (const Planned& p : changed) {
    for (size_t k = 0; k < now.first.size(); ++k) {
      if (now.first[k].index == p.index && now.failed[k].empty()) out.push_back(&p);
    }
  }
  return out;
}

// Writes the files of `now.first` as `round` plans them (the others of
// them with their text from before fix); or why it cannot.
std::optional<std::string> write_round(const Round& round, OnDiskNow& now) {
  std::vector<const std::string*> wanted(now.first.size(), nullptr);
  for (const Planned& p : round.changed) {
    size_t k = 0;
    while (k < now.first.size() && now.first[k].index != p.index) ++k;
    if (k == now.first.size()) {
      return "  holding back uses made fix plan edits of " + p.file + ", which it had not planned to change\n";
    }
    wanted[k] = &p.fixed;
  }
  std::string failures;
  for (size_t k = 0; k < now.first.size(); ++k) {
    const std::string& text = wanted[k] != nullptr ? *wanted[k] : *now.first[k].text;
    if (!now.failed[k].empty() || text == now.text[k]) continue;
    Result<void, std::string> w = write_file(now.first[k].disk, text);
    now.written[k] = true;  // a write that fails in place may have begun
    if (!w.ok()) {
      failures += "  " + w.error() + "\n";
    } else {
      now.text[k] = text;
    }
  }
  if (failures.empty()) return std::nullopt;
  return failures;
}

// Every written file put back, with what went wrong (`found`, its first
// line an error's), the diff tried (of `tried`, on `out`) and whom to tell:
// the words of a fix that could not be proved.
std::string put_back_all(const FixRequest& r, const OnDiskNow& now, const std::vector<Planned>& tried,
                         const std::string& found, size_t held, std::string& out) {
  for (const Planned& p : tried) out += fix::diff(p.written_as, *p.text, p.edits);
  const std::string failures = put_back(now.first, now.written);
  return found +
         (held == 0 ? ""
                    : "(this with " + plural(held, "use", "uses") +
                          " held back, as written, for what the checks before it found)\n") +
         (failures.empty() ? "every file is put back as it was; nothing is changed\n" : failures) +
         "this is a fault of cairnmark: please report it" +
         (r.issues.empty() ? " to its developers" : " at " + r.issues) + ", with the diff and the messages above\n";
}

// What was checked, and what was not.
std::string checked_note(const std::vector<Baseline>& baselines, const std::vector<std::string>& unchecked) {
  std::string checked;
  for (const Baseline& b : baselines) {
    checked += (checked.empty() ? "" : ", ") + check_command(b.config) + " (" + b.config.name + ")";
  }
  std::string out = baselines.empty() ? "" : "note: the edits were checked before and after, for this host and the default features, with " +
                    checked + "\n";
  if (unchecked.empty()) return out;
  out += "note: not checked:";
  for (size_t k = 0; k < unchecked.size(); ++k) out += (k > 0 ? "," : "") + std::string(" ") + unchecked[k];
  return out + "\n";
}

}  // namespace

cli::Output fix(const FixRequest& r) {
  cli::Output output{EXIT_OK, "", ""};
  Round round = plan_round(r, {});
  std::vector<Planned>& changed = round.changed;
  output.err = round.left.err;
  if (round.left.count > 0) output.status = EXIT_FAILED;

  if (r.dry_run) {
    // The diff names the files git holds the text of: a link's target.
    std::vector<std::string> diffs(changed.size());
    analysis::parallel_for(changed.size(), 0, [&](size_t i) {
      diffs[i] = fix::diff(changed[i].written_as, *changed[i].text, changed[i].edits);
    });
    for (const std::string& d : diffs) output.out += d;
    output.err += "fix: " + plural(changed.size(), "file", "files") + " would change (" + r.label +
                  "); --dry-run: nothing written" + left_count(round.left) + "\n" +
                  left_uses(r, round.left.refused, {}, round.held);
    return output;
  }
  if (!changed.empty() && !r.allow_dirty) {
    if (std::optional<std::string> refusal = git_refusal(r, changed)) {
      output.err += *refusal;
      output.status = EXIT_USAGE;
      return output;
    }
  }
  std::vector<Baseline> baselines;
  std::vector<std::string> unchecked;
  const Manifests manifests = manifests_of(r, changed);
  if (r.check && !changed.empty()) {
    if (std::optional<std::string> refusal = check_before(r, manifests, baselines, unchecked)) {
      output.err += *refusal;
      output.status = EXIT_FAILED;
      return output;
    }
  }
  OnDiskNow now;
  now.first = changed;
  now.written.assign(changed.size(), false);
  now.failed.assign(changed.size(), "");
  for (const Planned& p : changed) now.text.push_back(*p.text);
  {
    std::vector<Result<void, std::string>> writes;
    writes.reserve(changed.size());
    for (size_t i = 0; i < changed.size(); ++i) writes.emplace_back();
    analysis::parallel_for(changed.size(), 0,
                           [&](size_t i) { writes[i] = write_file(changed[i].disk, changed[i].fixed); });
    for (size_t i = 0; i < changed.size(); ++i) {
      now.written[i] = writes[i].ok();
      if (writes[i].ok()) {
        now.text[i] = changed[i].fixed;
      } else {
        now.failed[i] = writes[i].error();
      }
    }
  }
  // A new warning the mapping ties to uses holds those back, as written,
  // and the rest is planned, written and checked again, against the same
  // messages from before; anything else puts every file back.
  std::map<UseAt, std::string> holds;
  size_t checks = 0;
  while (!baselines.empty()) {
    const std::vector<const Planned*> written = on_disk_of(round.changed, now);
    const Regressions found = regressions(baselines, r, written);
    ++checks;
    if (found.words.empty()) break;
    std::optional<std::map<UseAt, std::string>> more;
    if (!found.lints.empty() && checks <= RETRIES) more = holds_for(found.lints, round.request, written);
    if (!more) {
      output.err += put_back_all(r, now, round.changed,
                                 "error: fix's edits (the diff on stdout) do not build as the code did: " + found.words,
                                 holds.size(), output.out);
      output.status = EXIT_FAILED;
      return output;
    }
    holds.insert(more->begin(), more->end());
    round = plan_round(r, holds);
    if (std::optional<std::string> failed = write_round(round, now)) {
      output.err += put_back_all(r, now, round.changed,
                                 "error: fix cannot write its edits (the diff on stdout) again with uses held back:\n" +
                                     *failed,
                                 holds.size(), output.out);
      output.status = EXIT_FAILED;
      return output;
    }
  }
  output.err = round.left.err;
  output.status = round.left.count > 0 ? EXIT_FAILED : EXIT_OK;
  size_t count = 0;
  std::map<size_t, const Planned*> on_disk;
  for (const Planned& p : changed) {
    size_t k = 0;
    while (now.first[k].index != p.index) ++k;  // write_round saw each of them among the first
    if (!now.failed[k].empty()) {
      output.err += "error: " + now.failed[k] + "\n";
      output.status = EXIT_FAILED;
      continue;
    }
    ++count;
    on_disk[p.index] = &p;
    output.out += "fixed " + p.file + " (" + plural(p.edits.size(), "edit", "edits") +
                  (p.written_as != p.file ? ", written to " + p.written_as + " through the link" : "") + ")\n";
  }
  output.out += "fix: " + plural(count, "file", "files") + " changed (" + r.label + ")" + left_count(round.left) +
                "\n";
  if (!holds.empty()) {
    output.out += "fix: " + plural(holds.size(), "use", "uses") + " held back, as written, for warnings " +
                  "the compiler gave on their edits (" + plural(checks, "check", "checks") + " after writing)\n";
  }
  output.out += left_uses(r, round.left.refused, on_disk, round.held);
  if (r.check && !now.first.empty()) output.err += checked_note(baselines, unchecked);
  return output;
}

}  // namespace cairnmark::fix_driver

namespace cairnmark::cli {

namespace {

// The directories of the files searched, for what an earlier run left
// beside them: of every file, since one an interrupted run half wrote may
// hold no use any more.
std::vector<std::string> directories(const analysis::Survey& a) {
  std::set<std::string> dirs;
  for (const auto& file : a.files) dirs.insert(platform::parent(analysis::full_path(*file->package, file->relative)));
  return std::vector<std::string>(dirs.begin(), dirs.end());
}

// The toolchains the matrix names for the packages with uses.
std::vector<std::string> matrix_toolchains(const analysis::Survey& a, const Supports& supports) {
  std::vector<matrix::Selector> selectors;
  std::vector<ReleaseNumber> floors;
  for (const auto& entry : supports.each) floors.push_back(entry.second.floor);
  for (const auto& file : a.files) {
    size_t package = 0;
    while (package < supports.each.size() && supports.each[package].first != file->package) ++package;
    if (package == supports.each.size()) continue;
    for (const analysis::Found& u : file->uses) {
      if (u.reading.selector) selectors.push_back(matrix::Selector{&*u.reading.selector, package});
    }
  }
  std::vector<std::string> out;
  if (floors.empty()) return out;
  // The toolchains matrix plans: the fewest that build every configuration.
  const std::vector<matrix::Class> classes = matrix::classes(selectors, floors, time::today());
  for (size_t c : matrix::cover(classes, selectors, floors.size())) out.push_back(classes[c].name);
  return out;
}

// The release of the compiler Cargo uses ("1.63.0", "1.97.0-nightly-..."),
// when it tells one.
std::optional<ReleaseNumber> release_of(const Host& host) {
  if (!host.current_compiler) return std::nullopt;
  const Current current = host.current_compiler();
  if (!current.version || current.version->channel.kind() == Channel::Kind::Dev) return std::nullopt;
  return ReleaseNumber{current.version->minor, current.version->patch};
}

// Whether every target root of `p` is below its directory, where the
// module trees (analysis::mark_module_trees) start from: only then does a
// file no tree reaches stay out of the build.
bool trees_known(const package::Package& p) {
  for (const package::Target& t : p.targets) {
    const std::optional<std::string> inside = platform::below(t.src_path, p.dir);
    if (!inside || inside->empty()) return false;
  }
  return true;
}

// Whether the file `relative` of `p` is one of its targets' roots.
bool is_root(const package::Package& p, const std::string& relative) {
  return std::any_of(p.targets.begin(), p.targets.end(), [&](const package::Target& t) {
    const std::optional<std::string> inside = platform::below(t.src_path, p.dir);
    return inside && *inside == relative;
  });
}

// The `mod` declarations of `text` (a file of `p`), as the build reads them.
std::vector<modules::Declared> declarations(const std::string& text, const package::Package& p) {
  text_host::Source source(text);
  text_host::LexOptions lex;
  lex.edition = package::edition_year(p.edition);
  Result<TokenStream, text_host::LexError> tokens = source.parse(lex);
  if (!tokens.ok()) return {};
  return modules::declared(tokens.value());
}

}  // namespace

Output run_fix(const Request& o, const Packages& p, const Host& host) {
  analysis::Survey a = analysis::analyze(p.selected, p.metadata.workspace_root, {o.max_file_size, 0, true});
  // What an interrupted fix left goes first; a file given its old text back
  // is read again.
  std::string notes;
  bool restored = false;
  notes += fix_driver::tidy_leftovers(fix_driver::find_leftovers(directories(a)), p.metadata.workspace_root, o.dry_run,
                                    restored);
  if (restored) a = analysis::analyze(p.selected, p.metadata.workspace_root, {o.max_file_size, 0, true});
  analysis::mark_module_trees(a);
  Result<Supports, std::string> supports = supports_of(o, a);
  if (!supports.ok()) return Output{EXIT_USAGE, "", notes + "error: " + supports.error() + "\n"};
  notes += supports.value().notes;
  fix_driver::FixRequest r;
  r.root = p.metadata.workspace_root;
  r.label = summary_label(supports.value().labels);
  r.dry_run = o.dry_run;
  r.allow_dirty = o.allow_dirty;
  r.check = !o.dry_run;
  r.broken_code = o.broken_code;
  r.all_toolchains = o.all_toolchains;
  r.cargo_args = o.cargo_args;
  r.issues = o.issues;
  if (!o.dry_run) {
    r.toolchains = matrix_toolchains(a, supports.value());
    r.cargo_release = release_of(host);
  }
  for (const analysis::Skipped& s : a.skipped) r.skipped.push_back(skipped_output(s, Format::Human));
  std::vector<analysis::File*> of_fix;  // the analysis's file of each of r.files
  for (const auto& file : a.files) {
    if (!file->in_build && trees_known(*file->package)) {
      if (!file->uses.empty()) {
        notes += "note: " + file->path +
                 " holds uses, but no target's module tree reaches it, so the build does not read it; fix leaves it "
                 "alone\n";
      }
      continue;
    }
    // A file without uses matters only where it may reach another module's
    // imports (`use super::*`); supports_of knows its package only then.
    const std::string& text = file->source->text();
    const bool reaches = text.find("super") != std::string::npos || text.find("crate") != std::string::npos;
    if (file->uses.empty() && (!reaches || !supports.value().of(file->package))) continue;
    fix_driver::FixFile f;
    f.path = file->path;
    f.full_path = analysis::full_path(*file->package, file->relative);
    f.source = file->source.get();
    f.tokens = nullptr;  // the analysis keeps no tokens: fix lexes the file again
    f.lines = file->lines.get();
    f.edition = package::edition_year(file->package->edition);
    for (const analysis::Found& u : file->uses) f.uses.push_back(fix::UseRef{&u.use, &u.reading});
    f.floor = supports.value().of(file->package)->floor;
    f.crate_name = crate_name(*file->package);
    f.package = file->package->manifest_path;
    if (file->package->rust_version) f.rust_version = package::parse_release(*file->package->rust_version);
    f.relative = file->relative;
    f.root = is_root(*file->package, file->relative);
    f.mod_rs = f.root || analysis::is_mod_rs(file->relative);
    r.files.push_back(std::move(f));
    of_fix.push_back(file.get());
  }
  r.unreachable_after = [&a, &of_fix](const std::vector<std::pair<size_t, std::string>>& texts) {
    // The module trees again, with the edited files' declarations as they
    // would be; then each file as it was.
    std::vector<std::pair<std::vector<modules::Declared>, bool>> kept;
    for (const auto& [index, text] : texts) {
      analysis::File& file = *of_fix[index];
      kept.emplace_back(file.modules, file.modules_known);
      file.modules = declarations(text, *file.package);
      file.modules_known = true;
    }
    analysis::mark_module_trees(a);
    std::set<size_t> gone;
    for (size_t i = 0; i < of_fix.size(); ++i) {
      if (!of_fix[i]->in_build && trees_known(*of_fix[i]->package)) gone.insert(i);
    }
    for (size_t k = 0; k < texts.size(); ++k) {
      analysis::File& file = *of_fix[texts[k].first];
      file.modules = std::move(kept[k].first);
      file.modules_known = kept[k].second;
    }
    analysis::mark_module_trees(a);
    return gone;
  };
  Output out = fix_driver::fix(r);
  out.err = notes + out.err;
  return out;
}

}  // namespace cairnmark::cli
