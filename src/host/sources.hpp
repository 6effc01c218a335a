// The Rust source files of a package: every `.rs` file under its directory,
// sorted by path, except under `target/` at the top, hidden directories
// (named with a leading `.`), directories of other packages (holding their
// own Cargo.toml) and symbolic links to directories, which are not followed.
#pragma once

#include <string>
#include <vector>

namespace cairnmark::sources {

struct Listing {
  std::vector<std::string> files;     // paths relative to the package, `/`-separated
  std::vector<std::string> problems;  // directories that could not be read, with why
};

Listing list(const std::string& package_dir);

// Reads the bytes of `path` into `text`; false when it cannot be read.
bool read(const std::string& path, std::string& text);

}  // namespace cairnmark::sources
