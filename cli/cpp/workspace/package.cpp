/*
 * Chooses the packages a command line means and reads the values their manifests hold, such as
 * releases, editions and renamed dependencies. The selection is made over metadata already loaded
 * and yields pointers into it, so the metadata must outlive them and its package list must not
 * change. Text that cannot be read as a release gives an empty optional, while an unknown edition
 * falls back to a default.
 */
#include "workspace/package.hpp"

#include <filesystem>

#include "date.hpp"
#include "os/platform.hpp"

namespace cairnmark::package {

namespace fs = std::filesystem;

namespace {

constexpr const char* CRATE = "cairnmark";

// The same file, however `a` and `b` spell it.
bool same_file(const std::string& a, const std::string& b) {
  // Equal spellings match without touching the disk, so they match even if the file is gone.
  // Otherwise both paths must exist, since an error counts as different.
  if (a == b) return true;
  std::error_code error;
  return fs::equivalent(platform::native(a), platform::native(b), error) && !error;
}

// Whether `wanted`, as Cargo's -p takes it, names `p`: NAME, or NAME@VERSION
// with the version whole or its first parts (`1`, `1.2`, `1.2.3`).
bool is_named(const Package& p, const std::string& wanted) {
  const size_t at = wanted.find('@');
  if (at == std::string::npos) return p.name == wanted;
  const std::string version = wanted.substr(at + 1);
  return wanted.compare(0, at, p.name) == 0 && at == p.name.size() && !version.empty() &&
         (p.version == version || p.version.compare(0, version.size() + 1, version + ".") == 0);
}

}  // namespace

Result<std::vector<const Package*>, std::string> select(const Metadata& metadata,
                                                       const std::string& manifest_path,
                                                       const Selection& selection) {
  std::vector<const Package*> out;
  // Names take precedence over --workspace. The result follows the order of the names, and a name
  // given twice appears twice.
  if (!selection.names.empty()) {
    for (const std::string& name : selection.names) {
      const Package* found = nullptr;
      for (const Package& p : metadata.packages) {
        if (p.member && is_named(p, name)) found = &p;
      }
      if (found == nullptr) return "package `" + name + "` is not a member of the workspace";
      out.push_back(found);
    }
    return out;
  }
  if (!selection.workspace) {
    for (const Package& p : metadata.packages) {
      // The package of the manifest itself is taken whether or not it is marked as a member. When
      // none matches, the default members below are used.
      if (same_file(p.manifest_path, manifest_path)) return std::vector<const Package*>{&p};
    }
  }
  // --workspace, or a virtual manifest: every (default) member.
  for (const Package& p : metadata.packages) {
    if (selection.workspace ? p.member : p.default_member) out.push_back(&p);
  }
  return out;
}

std::optional<std::string> find_manifest(const std::string& dir) {
  std::error_code error;
  // Made absolute first, because a relative path runs out of parents before the real root is
  // reached.
  fs::path at = fs::absolute(platform::native(dir), error);
  if (error) return std::nullopt;
  for (;;) {
    const fs::path candidate = at / "Cargo.toml";
    if (fs::is_regular_file(candidate, error)) return platform::utf8(candidate);
    // The parent of a root directory is the root itself, so without this comparison the loop would
    // not end.
    if (!at.has_parent_path() || at.parent_path() == at) return std::nullopt;
    at = at.parent_path();
  }
}

std::vector<std::string> crate_names(const Package& package) {
  std::vector<std::string> names{CRATE};
  for (const Dependency& d : package.dependencies) {
    if (d.name != CRATE || d.rename.empty()) continue;
    std::string name = d.rename;
    // Rust code writes a hyphen in a crate name as an underscore, so a dependency renamed my-marks
    // is reached as my_marks.
    for (char& c : name) c = c == '-' ? '_' : c;
    bool known = false;
    // The same rename can occur in more than one dependency entry, and the list holds each name
    // once.
    for (const std::string& n : names) known = known || n == name;
    if (!known) names.push_back(name);
  }
  return names;
}

std::optional<ReleaseNumber> parse_release(const std::string& text) {
  const size_t first = text.find('.');
  // The major part must be exactly "1" and a dot must follow, so "2.0" and a bare "1" are refused.
  if (first == std::string::npos || text.compare(0, first, "1") != 0) return std::nullopt;
  const size_t second = text.find('.', first + 1);
  const std::string minor_text = text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  const Option<uint64_t> minor = parse_decimal(minor_text);
  // A missing patch counts as 0, so 1.63 and 1.63.0 give the same number.
  Option<uint64_t> patch = uint64_t{0};
  if (second != std::string::npos) patch = parse_decimal(std::string_view(text).substr(second + 1));
  // The upper limit is what fits in 16 bits; without it the casts below would silently turn
  // 1.65537 into 1.1.
  if (!minor || !patch || *minor > 65535 || *patch > 65535) return std::nullopt;
  return ReleaseNumber{static_cast<uint16_t>(*minor), static_cast<uint16_t>(*patch)};
}

Edition parse_edition(const std::string& text) {
  if (text == "2018") return Edition::E2018;
  if (text == "2021") return Edition::E2021;
  // Years of equal length compare correctly as text, so "2027" reads as E2024.
  if (text.size() == 4 && text >= "2024") return Edition::E2024;
  return Edition::E2015;
}

int edition_year(Edition e) {
  switch (e) {
    case Edition::E2015: return 2015;
    case Edition::E2018: return 2018;
    case Edition::E2021: return 2021;
    case Edition::E2024: return 2024;
  }
  return 2021;
}

}  // namespace cairnmark::package
