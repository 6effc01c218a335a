/*
 * Recognises by their names the regular files a cut-short run left, then removes them or uses them
 * to repair the file beside them. find_leftovers only lists, taking the writer's process id from
 * the name; tidy_leftovers then decides for each by whether that writer still runs, whether it is
 * a temporary file or a copy, and whether this is a dry run. A failed removal or repair becomes a
 * warning in the notes, and the rest are still handled.
 */
#include "verbs/fix_leftovers.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

#include "os/platform.hpp"

namespace cairnmark::maintain {

namespace {

// The writer's id when `name` ends with `infix` and digits, after a name of
// its own; else 0.
uint64_t writer_of(const std::string& name, const std::string& infix, std::string& original) {
  const size_t at = name.rfind(infix);
  if (at == std::string::npos || at == 0) return 0;
  const std::string digits = name.substr(at + infix.size());
  // At most ten digits keep std::stoull in range, where a longer run could make it throw. An id of
  // 0 counts as no leftover, since 0 is also the answer for a name that does not match.
  if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  original = name.substr(0, at);
  return std::stoull(digits);
}

std::string shown(const std::string& path, const std::string& root) {
  const std::optional<std::string> inside = platform::below(path, root);
  // An empty relative path would show as nothing in the notes, so the full path is used then.
  return inside && !inside->empty() ? *inside : path;
}

}  // namespace

std::vector<Leftover> find_leftovers(const std::vector<std::string>& dirs) {
  namespace fs = std::filesystem;
  std::vector<Leftover> out;
  std::set<std::string> seen;
  for (const std::string& dir : dirs) {
    if (!seen.insert(dir).second) continue;
    std::error_code code;
    fs::directory_iterator entries(platform::native(dir.empty() ? "." : dir), code);
    if (code) continue;
    for (const fs::directory_entry& entry : entries) {
      const std::string name = platform::utf8(entry.path().filename());
      std::string original;
      Leftover l;
      // The backup infix is tried only when the temporary one gives no writer, so `backup` is true
      // just for names that matched the second.
      if ((l.writer = writer_of(name, platform::TEMPORARY_INFIX, original)) == 0) {
        l.writer = writer_of(name, platform::BACKUP_INFIX, original);
        l.backup = l.writer != 0;
      }
      if (l.writer == 0 || !entry.is_regular_file(code)) continue;
      l.path = platform::join(dir, name);
      l.original = platform::join(dir, original);
      out.push_back(std::move(l));
    }
  }
  return out;
}

std::string tidy_leftovers(const std::vector<Leftover>& found, const std::string& root, bool dry_run, bool& restored) {
  std::string notes;
  for (const Leftover& found_here : found) {
    // Worked on as a copy because its paths are replaced by their shown forms for the notes; the
    // file operations below must use `path` and `original`, which keep the real ones.
    Leftover l = found_here;
    const std::string path = l.path;
    const std::string original = l.original;
    l.path = shown(path, root);
    l.original = shown(original, root);
    if (l.writer == platform::process_id() || platform::process_running(l.writer)) {
      notes += "warning: " + l.path + " belongs to process " + std::to_string(l.writer) +
               ", which is still running (another fix?); it is left alone\n";
      continue;
    }
    if (!l.backup) {
      if (dry_run) {
        notes += "note: " + l.path + " is a temporary file an interrupted fix left; fix removes it\n";
        continue;
      }
      std::error_code code;
      std::filesystem::remove(platform::native(path), code);
      notes += code ? "warning: cannot remove " + l.path + ", a temporary file an interrupted fix left: " +
                          code.message() + "\n"
                    : "note: removed " + l.path + ", a temporary file an interrupted fix left\n";
      continue;
    }
    if (dry_run) {
      notes += "warning: " + l.path + " holds the old text of " + l.original +
               ", which an interrupted fix may have half written; fix puts it back\n";
      continue;
    }
    // A failed read is turned into the same kind of result as a failed write, so one test handles
    // both. Either way the copy is kept, as it may be the only place that still holds the old
    // text.
    Result<std::string, platform::ReadFailure> old = platform::read_regular(path, UINT64_MAX);
    Result<void, std::string> put = old.ok() ? platform::overwrite(original, old.value())
                                             : Result<void, std::string>("cannot read " + l.path + ": " +
                                                                         old.error().reason);
    if (!put.ok()) {
      notes += "warning: " + l.path + " holds the old text of " + l.original +
               ", which an interrupted fix may have half written, and it cannot be put back: " + put.error() + "\n";
      continue;
    }
    std::error_code code;
    // The copy goes only after its text is back in the original; in the other order, a stop in
    // between would lose the old text.
    std::filesystem::remove(platform::native(path), code);
    restored = true;
    notes += "note: " + l.original + " has its text from before an interrupted fix again (from " + l.path + ")\n";
  }
  return notes;
}

}  // namespace cairnmark::maintain
