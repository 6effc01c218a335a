// The little the tool needs from a package's Cargo.toml, read without
// Cargo: the package's directory and its `rust-version`, also when that is
// inherited from the workspace (`rust-version.workspace = true`). Only the
// lines of that shape are read; the rest of the file is not checked.
#pragma once

#include <optional>
#include <string>

#include "range.hpp"
#include "result.hpp"

namespace cairnmark::manifest {

struct Manifest {
  std::string dir;                          // the package's directory
  std::optional<std::string> rust_version;  // as written, for example "1.63"
};

// Reads the manifest at `path`. Fails with a message naming the file when it
// cannot be read, has no [package] table, or inherits a rust-version that no
// workspace above it declares.
Result<Manifest, std::string> read(const std::string& path);

// A release written 1.X or 1.X.Y; none for anything else.
std::optional<ReleaseNumber> parse_release(const std::string& text);

}  // namespace cairnmark::manifest
