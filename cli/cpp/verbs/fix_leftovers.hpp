// What an earlier fix cut short (killed, or its machine stopped) left beside
// the files it wrote (os/platform.hpp): temporary files holding new text
// never renamed over the file, and copies of a hard-linked file's old text
// whose file may be half written. Found by their names, `NAME` followed by
// platform::TEMPORARY_INFIX or BACKUP_INFIX and the writer's process id; a
// writer still running is left to finish.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cairnmark::maintain {

struct Leftover {
  std::string path;      // the leftover itself
  std::string original;  // the file it was written for, beside it
  bool backup = false;   // a copy of the old text (else a temporary file of new text)
  uint64_t writer = 0;   // the process that wrote it
};

// The leftovers in the directories `dirs`.
std::vector<Leftover> find_leftovers(const std::vector<std::string>& dirs);

// What to do with each, done unless `dry_run`: a dead writer's temporary
// file is removed; the file of a dead writer's copy gets its old text back
// and the copy goes; a running writer's are named and kept. Returns a line
// of notes for each; `restored` is set when a file was given its text back
// (its text as read before is then stale). Paths are shown relative to
// `root` where they are below it.
std::string tidy_leftovers(const std::vector<Leftover>& found, const std::string& root, bool dry_run, bool& restored);

}  // namespace cairnmark::maintain
