// The Rust source files of a package, found and read safely: every `.rs`
// file under its directory, sorted by path, except under `target/` at the
// top, hidden directories (named with a leading `.`), directories of other
// packages (holding their own Cargo.toml) and symbolic links to
// directories, which are not followed. Only regular files are read (a
// symbolic link to a regular file inside the package counts as one), up to
// a size limit; everything else is reported with the reason, never read, so
// that a device, a FIFO or a huge file cannot hang the tool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "result.hpp"

namespace cairnmark::sources {

// A file or directory that is not read, and why.
struct Problem {
  std::string path;  // relative to the package, `/`-separated; "." for the package itself
  std::string reason;
  bool directory = false;  // a directory, not one file
};

// Why a symbolic link to a `.rs` file outside the package is not listed;
// the file is read all the same when the build reads it.
inline constexpr const char* OUTSIDE_LINK = "a symbolic link to a file outside the package";

struct Listing {
  std::vector<std::string> files;  // paths relative to the package, `/`-separated
  std::vector<Problem> problems;   // what could not be listed or is not a file to read
};

Listing list(const std::string& package_dir);

inline constexpr uint64_t DEFAULT_MAX_SIZE = 16u << 20;  // 16 MiB

// The bytes of the regular file `path`, at most `max_size` of them; fails
// with the reason: "not a regular file", "larger than N bytes", or the OS's
// reason ("Permission denied").
struct ReadError {
  std::string reason;
};
Result<std::string, ReadError> read(const std::string& path, uint64_t max_size);

}  // namespace cairnmark::sources
