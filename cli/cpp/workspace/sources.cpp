#include "workspace/sources.hpp"

#include <algorithm>
#include <filesystem>

#include "os/platform.hpp"

namespace cairnmark::sources {

namespace fs = std::filesystem;

namespace {

// Whether the directory `name` under `relative` is left out.
bool skipped_directory(const fs::path& dir, const std::string& name, const std::string& relative) {
  if (name.empty() || name[0] == '.') return true;
  if (relative.empty() && name == "target") return true;
  std::error_code error;
  return fs::exists(dir / "Cargo.toml", error);
}

bool is_rust_file(const std::string& name) {
  return name.size() > 3 && name.compare(name.size() - 3, 3, ".rs") == 0;
}

// Whether `inner` (canonical) is `outer` (canonical) or below it.
bool is_within(const fs::path& inner, const fs::path& outer) {
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// Why the link `entry` to a `.rs` file is not read, or empty when it is read:
// it must lead to a regular file inside the package.
std::string link_problem(const fs::directory_entry& entry, const fs::path& root) {
  std::error_code error;
  const fs::path target = fs::canonical(entry.path(), error);
  if (error) return "a symbolic link that leads nowhere: " + error.message();
  const fs::file_status status = fs::status(target, error);
  if (error) return "cannot read the link's target: " + error.message();
  if (fs::is_directory(status)) return "-";  // a link to a directory: not followed, not reported
  if (!fs::is_regular_file(status)) return "a symbolic link to something that is not a regular file";
  const fs::path canonical_root = fs::canonical(root, error);
  if (error || !is_within(target, canonical_root)) return OUTSIDE_LINK;
  return "";
}

// Adds the files under `root` to `listing`. Directories are walked from a
// list of those still to read, not by recursion.
void walk(const fs::path& root, Listing& listing) {
  std::vector<std::string> pending{""};
  while (!pending.empty()) {
    const std::string relative = pending.back();
    pending.pop_back();
    const fs::path dir = relative.empty() ? root : root / relative;
    std::error_code error;
    for (fs::directory_iterator it(dir, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
      const fs::directory_entry& entry = *it;
      const std::string name = platform::utf8(entry.path().filename());
      const std::string path = relative.empty() ? name : relative + "/" + name;
      std::error_code status_error;
      const fs::file_status status = entry.symlink_status(status_error);
      if (status_error) {
        // A directory that can be listed but not entered (no execute
        // permission): none of its entries can be read.
        listing.problems.push_back(Problem{relative.empty() ? "." : relative,
                                           "cannot read the directory's entries: " + status_error.message(), true});
        break;
      }
      if (fs::is_directory(status)) {
        if (!skipped_directory(entry.path(), name, relative)) pending.push_back(path);
      } else if (is_rust_file(name)) {
        if (fs::is_symlink(status)) {
          const std::string problem = link_problem(entry, root);
          if (problem == "-") continue;
          if (!problem.empty()) {
            listing.problems.push_back(Problem{path, problem});
            continue;
          }
        } else if (!fs::is_regular_file(status)) {
          listing.problems.push_back(Problem{path, "not a regular file"});
          continue;
        }
        listing.files.push_back(path);
      }
    }
    if (error) {
      listing.problems.push_back(
          Problem{relative.empty() ? "." : relative, "cannot read the directory: " + error.message(), true});
    }
  }
}

}  // namespace

Listing list(const std::string& package_dir) {
  Listing listing;
  walk(platform::native(package_dir), listing);
  std::sort(listing.files.begin(), listing.files.end());
  std::sort(listing.problems.begin(), listing.problems.end(),
            [](const Problem& a, const Problem& b) { return a.path < b.path; });
  return listing;
}

Result<std::string, ReadError> read(const std::string& path, uint64_t max_size) {
  Result<std::string, platform::ReadFailure> text = platform::read_regular(path, max_size);
  if (text.ok()) return text.take();
  const platform::ReadFailure& failure = text.error();
  switch (failure.kind) {
    case platform::ReadFailure::Kind::NotRegular:
      return ReadError{"not a regular file"};
    case platform::ReadFailure::Kind::TooLarge:
      return ReadError{"larger than " + std::to_string(max_size) + " bytes (" + std::to_string(failure.size) +
                       "; --max-file-size raises the limit)"};
    case platform::ReadFailure::Kind::Os:
      break;
  }
  return ReadError{"cannot read the file: " + failure.reason};
}

}  // namespace cairnmark::sources
