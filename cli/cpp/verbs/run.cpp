/*
 * Turns a request into the packages it concerns and passes them to the driver of its verb. Control
 * starts in run, which has the manifest located, Cargo's metadata fetched through the host and the
 * selection applied; a failure in any of these ends the request with EXIT_USAGE before a driver
 * starts. The remaining functions work out which compilers the packages support and put that into
 * words. Selected packages are pointers into the metadata held beside them, so the two must stay
 * together.
 */
#include "verbs/run.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "os/platform.hpp"

namespace cairnmark::cli {

namespace {

// The manifest Cargo would read: --manifest-path (a path to a Cargo.toml),
// or the nearest Cargo.toml from the current directory up; empty, and
// `error` set, when there is none.
std::string manifest_path(const Request& o, std::string& error) {
  namespace fs = std::filesystem;
  // Passing an error code makes the file system calls report failure through it instead of
  // throwing.
  std::error_code code;
  if (o.manifest_path) {
    const fs::path given = platform::native(*o.manifest_path);
    if (given.filename() != "Cargo.toml") {
      error = "the manifest-path must be a path to a Cargo.toml file, not `" + *o.manifest_path + "`";
    } else if (!fs::is_regular_file(given, code)) {
      error = "manifest path `" + *o.manifest_path + "` does not exist";
    } else {
      const fs::path absolute = fs::absolute(given, code);
      // The path is normalised by its text alone, so a/../Cargo.toml loses the a/.. without links
      // being followed. If no absolute path can be made, the path is returned as it was given.
      return code ? *o.manifest_path : platform::utf8(absolute.lexically_normal());
    }
    return "";
  }
  const std::string here = platform::utf8(fs::current_path(code));
  std::optional<std::string> found = package::find_manifest(here);
  if (!found) error = "could not find `Cargo.toml` in `" + here + "` or any parent directory";
  return found ? *found : "";
}

}  // namespace

Result<Packages, std::string> packages(const Request& o, const Host& host) {
  std::string error;
  const std::string manifest = manifest_path(o, error);
  // Failure is told by `error`, not by the empty path, so manifest_path must set it whenever it
  // returns nothing.
  if (!error.empty()) return error;
  // Only matrix reads the resolved graph (the floors of what packages
  // depend on); the others need no resolution, which may need the network.
  // When Cargo cannot resolve it (offline, say), matrix goes on without it
  // and says so.
  std::vector<std::string> cargo_args = o.cargo_args;
  // The caller's arguments may hold --quiet already; it is then not added a second time.
  const bool quiet = std::find(cargo_args.begin(), cargo_args.end(), "--quiet") != cargo_args.end();
  if (o.verb == Verb::Matrix && !quiet) cargo_args.push_back("--quiet");
  if (o.verb != Verb::Matrix) cargo_args.insert(cargo_args.begin(), "--no-deps");
  Result<package::Metadata, std::string> metadata = host.metadata(manifest, cargo_args);
  std::string unresolved;
  if (!metadata.ok() && o.verb == Verb::Matrix) {
    // The first error is taken out before `metadata` is overwritten by the second attempt. If that
    // attempt fails too, its own error is returned and this one is dropped.
    unresolved = metadata.take_error();
    cargo_args.insert(cargo_args.begin(), "--no-deps");
    metadata = host.metadata(manifest, cargo_args);
  }
  if (!metadata.ok()) return metadata.take_error();
  // The metadata moves into `out` before the selection is made, because `selected` points at
  // elements of out.metadata.packages. Moving a Packages keeps those addresses valid; a copy would
  // still point into the original.
  Packages out{metadata.take(), {}, unresolved};
  Result<std::vector<const package::Package*>, std::string> selected =
      package::select(out.metadata, manifest, o.selection);
  if (!selected.ok()) return selected.take_error();
  out.selected = selected.take();
  return out;
}

Result<audit::Support, std::string> support(const Request& o, const package::Package& p) {
  // --msrv wins over the rust-version of every package, and a package without one is then
  // accepted. A malformed --msrv is an error, with no fallback to the manifest.
  if (o.msrv) {
    std::optional<ReleaseNumber> floor = package::parse_release(*o.msrv);
    if (!floor) return "--msrv `" + *o.msrv + "` is not a release like 1.63 or 1.63.0";
    return audit::Support{*floor, "--msrv " + *o.msrv};
  }
  if (!p.rust_version) {
    return "package `" + p.name + "` (" + p.manifest_path +
           ") declares no rust-version, so the supported compilers are not known: set `rust-version = "
           "\"1.63\"` (your oldest supported release) in its [package] table, or pass --msrv 1.63";
  }
  std::optional<ReleaseNumber> floor = package::parse_release(*p.rust_version);
  if (!floor) return "the rust-version `" + *p.rust_version + "` of package `" + p.name + "` is not a release like 1.63";
  return audit::Support{*floor, "rust-version " + *p.rust_version};
}

const audit::Support* Supports::of(const package::Package* p) const {
  // Packages are compared by address, so `p` must come from the same metadata as the entries. The
  // pointer returned leads into `each` and stays valid only until that vector grows or goes away.
  for (const auto& entry : each) {
    if (entry.first == p) return &entry.second;
  }
  return nullptr;
}

Result<Supports, std::string> supports_of(const Request& o, const analysis::Analysis& a) {
  Supports out;
  for (const auto& file : a.files) {
    // Skipping files without uses means a package that has none may lack a rust-version without
    // failing the request. The second test keeps one entry per package, however many files it has.
    if (file->uses.empty() || out.of(file->package)) continue;
    Result<audit::Support, std::string> s = support(o, *file->package);
    if (!s.ok()) return s.take_error();
    // Labels are kept once each: two packages with rust-version 1.63 give two entries in `each`
    // but one label. The label has to be read before s.take() below gives the value away.
    if (std::find(out.labels.begin(), out.labels.end(), s.value().label) == out.labels.end()) {
      out.labels.push_back(s.value().label);
    }
    out.each.emplace_back(file->package, s.take());
  }
  // Guarantees at least one label, even when no file has uses.
  if (out.labels.empty()) out.labels.push_back(o.msrv ? "--msrv " + *o.msrv : "no uses");
  return out;
}

// Splits the labels in two: those with a readable rust-version are sorted and merged, the others
// keep their order and come first. "rust-version 1.80", "--msrv 1.70" and "rust-version 1.63" give
// "--msrv 1.70, rust-versions 1.63, 1.80".
std::string summary_label(const std::vector<std::string>& labels) {
  const std::string prefix = "rust-version ";
  std::vector<std::pair<ReleaseNumber, std::string>> versions;
  std::string out;
  for (const std::string& l : labels) {
    std::optional<ReleaseNumber> r;
    if (l.compare(0, prefix.size(), prefix) == 0) r = package::parse_release(l.substr(prefix.size()));
    if (r) {
      versions.emplace_back(*r, l.substr(prefix.size()));
    } else {
      out += (out.empty() ? "" : ", ") + l;
    }
  }
  // The order is by release number, so 1.9 comes before 1.63, which sorting the text would
  // reverse. Equal releases must be neighbours for std::unique to drop them, and the stable sort
  // decides which spelling stays: of 1.63 and 1.63.0, the one listed first.
  std::stable_sort(versions.begin(), versions.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  versions.erase(std::unique(versions.begin(), versions.end(),
                             [](const auto& a, const auto& b) { return a.first == b.first; }),
                 versions.end());
  if (versions.empty()) return out;
  std::string list = versions.size() == 1 ? "rust-version " : "rust-versions ";
  for (size_t k = 0; k < versions.size(); ++k) list += (k > 0 ? ", " : "") + versions[k].second;
  return out.empty() ? list : out + ", " + list;
}

size_t files_with_uses(const analysis::Analysis& a) {
  return static_cast<size_t>(
      std::count_if(a.files.begin(), a.files.end(), [](const auto& f) { return !f->uses.empty(); }));
}

std::string crate_name(const package::Package& p) {
  // The first dependency on cairnmark decides; a package with none gets the plain name.
  for (const package::Dependency& d : p.dependencies) {
    if (d.name == "cairnmark") return d.rename.empty() ? "cairnmark" : d.rename;
  }
  return "cairnmark";
}

Output run(const Request& o, const Host& host) {
  Result<Packages, std::string> p = packages(o, host);
  if (!p.ok()) return Output{EXIT_USAGE, "", "error: " + p.error() + "\n"};
  if (o.verb == Verb::Fix) return run_fix(o, p.value(), host);
  if (o.verb == Verb::Matrix) return run_matrix(o, p.value());
  // Whatever is not fix, matrix or audit goes to explain, so a new verb needs its own test before
  // this line.
  return o.verb == Verb::Audit ? run_audit(o, p.value(), host) : run_explain(o, p.value(), host);
}

}  // namespace cairnmark::cli
