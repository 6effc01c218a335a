// The floor of a package for the matrix: the oldest compiler with which Cargo
// builds and tests it. Cargo refuses to build a package with a compiler older
// than the rust-version of any package it compiles, so the floor is the
// highest rust-version among the package and everything it depends on in the
// resolved graph (normal and build dependencies, followed all the way down,
// and its own dev-dependencies with theirs, which its tests compile). A
// package that declares none counts from that floor, or from cairnmark's own
// minimum when nothing it depends on declares one; no floor is below that
// minimum. `--msrv` raises a floor below it and never lowers one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "release.hpp"
#include "workspace/package.hpp"

namespace cairnmark::floors {

// The oldest compiler cairnmark builds with (its own rust-version).
inline constexpr ReleaseNumber CAIRNMARK_MINIMUM{48, 0};

enum class Source {
  Own,         // the package's rust-version
  Dependency,  // the rust-version of `by`, which it depends on
  Minimum,     // CAIRNMARK_MINIMUM: nothing declares more
  Msrv,        // --msrv, above what the package needs
};

struct Floor {
  ReleaseNumber release;
  Source source;
  std::string by;                     // Dependency: the package whose rust-version it is
  bool by_tests = false;              // Dependency: reached only through dev-dependencies
  std::optional<ReleaseNumber> own;   // the package's own rust-version, if it declares one
  std::optional<ReleaseNumber> needs; // Msrv: the floor before --msrv raised it
};

// The floor of `metadata.packages[package]`, raised to `msrv` when that is higher.
Floor floor_of(const package::Metadata& metadata, size_t package, std::optional<ReleaseNumber> msrv);

// Where the floor of package `name` comes from, in words, when it is not
// simply its own rust-version: "`b` builds from 1.85, the rust-version of
// `g`, which it depends on (its own is 1.66)"; empty for Source::Own.
std::string describe(const std::string& name, const Floor& floor);

}  // namespace cairnmark::floors
