// What the four verbs' drivers share: the packages a request selects, their
// supported compilers, and the dispatch of a request to its verb (cli::run).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cli.hpp"
#include "result.hpp"
#include "scan/analysis.hpp"
#include "verbs/audit.hpp"
#include "workspace/package.hpp"

namespace cairnmark::cli {

// Cargo's facts and the packages of them the request selects.
struct Packages {
  package::Metadata metadata;
  std::vector<const package::Package*> selected;
  // matrix: why Cargo could not resolve the dependency graph (its messages),
  // when it could not; the packages are then those of the workspace only.
  std::string unresolved;
};

Result<Packages, std::string> packages(const Request& o, const Host& host);

// The supported compilers of package `p`, or why they are not known.
Result<audit::Support, std::string> support(const Request& o, const package::Package& p);

// The supported compilers of each package that has uses, and their labels.
struct Supports {
  std::vector<std::pair<const package::Package*, audit::Support>> each;
  std::vector<std::string> labels;
  const audit::Support* of(const package::Package* p) const;
};

Result<Supports, std::string> supports_of(const Request& o, const analysis::Analysis& a);

// The packages' supported compilers in words: "rust-version 1.63", or a
// workspace's rust-versions once each, in order, as "rust-versions 1.63, 1.80".
std::string summary_label(const std::vector<std::string>& labels);

// The files of `a` that hold uses.
size_t files_with_uses(const analysis::Analysis& a);

// The name `p`'s code knows cairnmark by, for a path fix writes.
std::string crate_name(const package::Package& p);

// The verbs, each in its driver (verbs/*_driver.cpp).
Output run_audit(const Request& o, const Packages& p, const Host& host);
Output run_explain(const Request& o, const Packages& p, const Host& host);
Output run_fix(const Request& o, const Packages& p, const Host& host);
Output run_matrix(const Request& o, const Packages& p);

}  // namespace cairnmark::cli
