// `cargo cairnmark matrix [--msrv X.Y[.Z]] [--format human|json|github]
// [--run CMD]`: one toolchain per class of compilers (toolchains/matrix.hpp),
// and with --run, CMD run once per toolchain: CMD is split into words
// (process::split_words, no shell), `{}` in each word replaced by the
// toolchain's name and a word `{-p}` by the packages that toolchain builds,
// as `-p NAME` each, and run by matrix_run.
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

namespace cairnmark::matrix_driver {

// A selected package, with its floor: the oldest compiler it supports.
struct MatrixPackage {
  std::string name;
  ReleaseNumber floor;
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
  std::string format = "human";  // human, json, github
  std::optional<std::string> run;
  Date today;
};

// `--run`'s command for one toolchain: each `{}` in a word replaced by the
// toolchain, and a word `{-p}` by `-p NAME` for each of `packages`. Fails
// when `{-p}` is part of a longer word.
Result<std::vector<std::string>, std::string> command_for(const std::vector<std::string>& words,
                                                          const std::string& toolchain,
                                                          const std::vector<std::string>& packages);

cli::Output matrix(const MatrixRequest& request);

}  // namespace cairnmark::matrix_driver
