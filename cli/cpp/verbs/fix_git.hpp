// What git says of the files fix would write: whether they hold changes
// not committed, asked in each file's own repository (a `#[path]` module may
// lie in another, or in none). git is run from an argument vector and with
// `--no-optional-locks`, so that it never writes the index (`git status`
// would refresh it under `.git/index.lock`, which a killed run would leave).
#pragma once

#include <string>
#include <vector>

#include "result.hpp"

namespace cairnmark::maintain {

// A file fix would write: as shown (relative to the workspace root, or
// absolute), and where it is.
struct ToWrite {
  std::string shown;
  std::string full_path;
};

struct GitSays {
  std::vector<std::string> dirty;        // "src/lib.rs (modified)": uncommitted changes, staged, untracked
  std::vector<std::string> outside_git;  // as shown: in no repository
};

// What git says of `files`, those in the repository of the workspace root
// `root` asked there together, the others in theirs; or why git cannot tell.
Result<GitSays, std::string> git_state(const std::string& root, const std::vector<ToWrite>& files);

}  // namespace cairnmark::maintain
