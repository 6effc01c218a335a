#include "sources.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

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
      const std::string name = entry.path().filename().string();
      const std::string path = relative.empty() ? name : relative + "/" + name;
      std::error_code status_error;
      const fs::file_status status = entry.symlink_status(status_error);
      if (status_error) continue;
      if (fs::is_directory(status)) {
        if (!skipped_directory(entry.path(), name, relative)) pending.push_back(path);
      } else if (name.size() > 3 && name.compare(name.size() - 3, 3, ".rs") == 0) {
        // A link to a file is read like the file; a link to a directory is not followed.
        if (fs::is_symlink(status) && fs::is_directory(entry.status(status_error))) continue;
        listing.files.push_back(path);
      }
    }
    if (error) listing.problems.push_back((relative.empty() ? "." : relative) + ": " + error.message());
  }
}

}  // namespace

Listing list(const std::string& package_dir) {
  Listing listing;
  walk(fs::path(package_dir), listing);
  std::sort(listing.files.begin(), listing.files.end());
  std::sort(listing.problems.begin(), listing.problems.end());
  return listing;
}

bool read(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  text = bytes.str();
  return !in.bad();
}

}  // namespace cairnmark::sources
