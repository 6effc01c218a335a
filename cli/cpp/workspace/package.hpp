// The packages the tool reads, as Cargo describes them (`cargo metadata`,
// read by the tool's Rust main and handed over as plain facts): each one's
// name, edition, rust-version, directory, target roots and dependencies with
// their renames; which of them a command line selects; and the names under
// which a package's code reaches cairnmark.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "range.hpp"
#include "result.hpp"

namespace cairnmark::package {

struct Target {
  std::string kind;      // "lib", "bin", "test", "custom-build", ...
  std::string src_path;  // the root source file, absolute
};

struct Dependency {
  std::string name;    // the package it names
  std::string rename;  // the name the manifest gives it, or empty
};

// An edge of the resolved graph: the package depended on (an index into
// Metadata::packages) and whether as a normal, a build or a dev-dependency.
struct Resolved {
  size_t package;
  bool normal = false;
  bool build = false;
  bool dev = false;
};

enum class Edition { E2015, E2018, E2021, E2024 };

struct Package {
  std::string name;
  Edition edition = Edition::E2015;
  std::string edition_text;                 // as Cargo writes it: "2018"
  std::optional<std::string> rust_version;  // as Cargo resolved it, for example "1.63"
  std::string manifest_path;                // absolute
  std::string dir;                          // the directory of the manifest
  std::vector<Target> targets;
  std::vector<Dependency> dependencies;
  bool member = false;
  bool default_member = false;
  std::string version;            // "0.1.0"
  std::vector<Resolved> resolved;  // empty unless the graph was asked for (matrix)
};

struct Metadata {
  std::string workspace_root;
  std::vector<Package> packages;
};

// Which packages a command names: `-p NAME` (repeatable), `--workspace`, or
// neither: then the package of `manifest_path`, or at a virtual workspace's
// root the default members, as Cargo chooses.
struct Selection {
  std::vector<std::string> names;
  bool workspace = false;
};

// The selected packages, in Cargo's order; fails naming a `-p` that is no
// member.
Result<std::vector<const Package*>, std::string> select(const Metadata& metadata,
                                                       const std::string& manifest_path,
                                                       const Selection& selection);

// The Cargo.toml in `dir` or the nearest directory above it, as Cargo
// searches; none when there is none up to the root.
std::optional<std::string> find_manifest(const std::string& dir);

// The names by which `package`'s code reaches cairnmark as a crate:
// `cairnmark`, and the name of each dependency on it renamed in the manifest.
std::vector<std::string> crate_names(const Package& package);

// A release written 1.X or 1.X.Y; none for anything else.
std::optional<ReleaseNumber> parse_release(const std::string& text);

// "2015" .. "2024"; anything later reads as 2024, anything unknown as 2015.
Edition parse_edition(const std::string& text);

// The edition as its year, as the lexer takes it.
int edition_year(Edition e);

}  // namespace cairnmark::package
