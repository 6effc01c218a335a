// `cargo cairnmark matrix [--msrv X.Y[.Z]] [--format human|json|github]
// [--run CMD]`: the fewest toolchains that build every configuration of
// every package (toolchains/matrix.hpp), each package counted from its floor
// (toolchains/floors.hpp); and with --run, CMD run once per toolchain: CMD is
// split into words (process::split_words, no shell), `{}` or `{toolchain}` in
// each word replaced by the toolchain's name and a word `{-p}` by the
// packages that toolchain builds, as `-p NAME` each, and run by matrix_run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli.hpp"
#include "date.hpp"
#include "expr.hpp"
#include "range.hpp"
#include "result.hpp"
#include "scan/uses.hpp"
#include "toolchains/floors.hpp"

namespace cairnmark::maintain {

// A selected package, with its floor: the oldest compiler that builds it,
// and where that comes from.
struct MatrixPackage {
  std::string name;
  ReleaseNumber floor;
  floors::Floor source;
};

// One use as matrix shows it.
struct MatrixUse {
  std::string file;      // as shown
  size_t line;
  std::string shown;     // "since(1.70)", "attr(since(1.70), ..)", "cfg!(beta)"
  uses::Form form;
  std::string macro;
  std::string cfg_attr;  // the predicate of the `cfg_attr` it is under, if any
  Expr selector;
  size_t package;        // an index into MatrixRequest::packages
};

struct MatrixRequest {
  std::vector<MatrixUse> uses;
  std::vector<MatrixPackage> packages;  // every package selected
  size_t files = 0;             // searched
  size_t files_with_uses = 0;
  size_t errors = 0;            // uses with errors, already reported
  size_t not_evaluated = 0;     // uses whose selector is built from metavariables
  size_t skipped = 0;           // parts not searched, already reported
  std::string label;
  std::vector<std::string> notes;  // where floors come from, when not the packages' own rust-version
  std::string format = "human";  // human, json, github
  std::optional<std::string> run;
  Date today;
};

// `--run`'s command for one toolchain: each `{}` or `{toolchain}` in a word
// replaced by the toolchain, and a word `{-p}` by `-p NAME` for each of
// `packages`. Fails when `{-p}` is part of a longer word, or on any other
// `{word}` (`${word}`, the shell's, stays as it is).
Result<std::vector<std::string>, std::string> command_for(const std::vector<std::string>& words,
                                                          const std::string& toolchain,
                                                          const std::vector<std::string>& packages);

cli::Output matrix(const MatrixRequest& request);

}  // namespace cairnmark::maintain
