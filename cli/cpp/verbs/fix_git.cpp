/*
 * Sorts the files about to be written into those with uncommitted changes and those in no
 * repository. git_state places each file by its real path: files below the top of the workspace
 * root's repository share one `git status` run from the root, the rest get one for each directory
 * that holds them. Both ways go through status_in, which turns git's paths back into ones relative
 * to the directory asked. When git cannot be run or a status fails, the whole answer is an error
 * and what was gathered so far is dropped.
 */
#include "verbs/fix_git.hpp"

#include <initializer_list>
#include <map>
#include <optional>
#include <utility>

#include "os/platform.hpp"
#include "os/process.hpp"

namespace cairnmark::maintain {

namespace {

// git, asked without taking the index lock (`git status` would otherwise
// refresh the index and, killed, leave `.git/index.lock` behind).
std::vector<std::string> git(const std::string& dir, std::initializer_list<std::string> args) {
  std::vector<std::string> argv = {"git", "--no-optional-locks", "-C", dir};
  argv.insert(argv.end(), args);
  return argv;
}

std::string first_line(const std::string& out) {
  std::string line = out.substr(0, out.find('\n'));
  while (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The top directory of the git repository that holds `dir`, or nothing when
// none does; or why git could not be asked.
using Repository = Result<std::optional<std::string>, std::string>;
Repository repository_of(const std::string& dir) {
  Result<process::Finished, std::string> top = process::run(git(dir, {"rev-parse", "--show-toplevel"}), true, true);
  if (!top.ok()) return top.error();
  // A non-zero status is read as "no repository here" and not as a failure, so git_state goes on
  // and can list the files of such a directory in outside_git.
  if (top.value().status != 0) return Repository(std::optional<std::string>());
  return Repository(std::optional<std::string>(first_line(top.value().out)));
}

// The entries of `git status` in `dir` for `files` (relative to `dir`): each
// path, relative to `dir`, with what git says of it.
Result<std::vector<std::pair<std::string, std::string>>, std::string> status_in(
    const std::string& dir, const std::vector<std::string>& files) {
  Result<process::Finished, std::string> prefix = process::run(git(dir, {"rev-parse", "--show-prefix"}), true, true);
  if (!prefix.ok()) return prefix.error();
  if (prefix.value().status != 0) return dir + " is not in a git repository";
  // Porcelain output names paths from the top of the repository, whatever directory git runs in,
  // so this prefix is cut off below. With `dir` at `sub` the prefix is `sub/`, and ` M
  // sub/src/lib.rs` gives `src/lib.rs`; at the top it is empty and nothing is cut.
  const std::string base = first_line(prefix.value().out);
  std::vector<std::string> argv = git(dir, {"status", "--porcelain=v1", "-z", "--untracked-files=all", "--"});
  // `:(literal)` keeps a `*`, `?` or `[` in a file's name from being read as a pattern.
  for (const std::string& f : files) argv.push_back(":(literal)" + f);
  Result<process::Finished, std::string> status = process::run(argv, true, true);
  if (!status.ok()) return status.error();
  if (status.value().status != 0) return std::string("`git status` failed in ") + dir;
  std::vector<std::pair<std::string, std::string>> out;
  const std::string& text = status.value().out;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\0', at);
    const std::string entry = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    if (entry.size() < 4) continue;
    const std::string code = entry.substr(0, 2);
    std::string path = entry.substr(3);
    if (code[0] == 'R' || code[0] == 'C') {  // the original path follows
      // With `-z` a rename comes as `R  new`, NUL, `old`, NUL. The second name must be stepped
      // over, or the next round would read it as an entry of its own.
      const size_t next = text.find('\0', at);
      at = next == std::string::npos ? text.size() : next + 1;
    }
    if (path.compare(0, base.size(), base) == 0) path = path.substr(base.size());
    // The first letter is about the index, the second about the working tree: `M ` is staged,
    // while ` M` and `MM` are both modified.
    const char* what = code == "??" ? "untracked" : code[0] != ' ' && code[1] == ' ' ? "staged" : "modified";
    out.emplace_back(path, what);
  }
  return out;
}

}  // namespace

Result<GitSays, std::string> git_state(const std::string& root, const std::vector<ToWrite>& files) {
  GitSays out;
  Repository root_top = repository_of(root);
  if (!root_top.ok()) return root_top.take_error();
  const std::string top = root_top.value() ? platform::real_path(*root_top.value()) : "";
  std::vector<std::string> at_root;
  std::map<std::string, std::vector<const ToWrite*>> elsewhere;  // by directory
  for (const ToWrite& f : files) {
    const std::string real = platform::real_path(f.full_path);
    // With the root in no repository `top` is empty, and every file goes to `elsewhere`.
    if (!top.empty() && !real.empty() && platform::below(real, top)) {
      at_root.push_back(f.shown);
    } else {
      elsewhere[platform::parent(real.empty() ? f.full_path : real)].push_back(&f);
    }
  }
  // `git status` with no path after `--` reports on the whole repository, so it must not be asked
  // with an empty list.
  if (!at_root.empty()) {
    Result<std::vector<std::pair<std::string, std::string>>, std::string> found = status_in(root, at_root);
    if (!found.ok()) return found.take_error();
    for (const auto& [path, what] : found.value()) out.dirty.push_back(path + " (" + what + ")");
  }
  for (const auto& [dir, in_dir] : elsewhere) {
    Repository own = repository_of(dir);
    if (!own.ok()) return own.take_error();
    if (!own.value()) {
      for (const ToWrite* f : in_dir) out.outside_git.push_back(f->shown);
      continue;
    }
    std::vector<std::string> names;
    std::map<std::string, std::string> shown;
    for (const ToWrite* f : in_dir) {
      const std::string real = platform::real_path(f->full_path);
      const std::string name = real.empty() ? f->full_path : real;
      const std::string base = platform::utf8(platform::native(name).filename());
      names.push_back(base);
      // status_in answers with bare file names here, since git runs in the file's own directory;
      // this map leads from them back to the paths as shown.
      shown[base] = f->shown;
    }
    Result<std::vector<std::pair<std::string, std::string>>, std::string> found = status_in(dir, names);
    if (!found.ok()) return found.take_error();
    for (const auto& [path, what] : found.value()) {
      auto known = shown.find(path);
      out.dirty.push_back((known != shown.end() ? known->second : path) + " (" + what + ")");
    }
  }
  return out;
}

}  // namespace cairnmark::maintain
