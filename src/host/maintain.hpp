// The two commands that do a maintainer's chores, `fix` and `matrix`: their
// work on a package's files and their output.
//
//   fix [--msrv X.Y[.Z]] [--dry-run] [--allow-dirty]
//   matrix [--msrv X.Y[.Z]] [--format human|json|github] [--run CMD]
//
// fix rewrites the package's sources (fix.hpp says how), refusing to write
// over uncommitted changes git knows of unless --allow-dirty; each file is
// written whole to a temporary file renamed over it. matrix prints one
// toolchain per class of compilers (matrix.hpp), and with --run runs CMD
// once per toolchain: CMD is split into words (process::split_words, no
// shell), `{}` in each word replaced by the toolchain's name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli.hpp"
#include "date.hpp"
#include "expr.hpp"
#include "range.hpp"
#include "uses.hpp"

namespace cairnmark::maintain {

struct FixRequest {
  std::string dir;                  // the package's directory
  std::vector<std::string> files;   // its source files, relative to `dir`
  std::vector<std::string> problems;  // what could not be listed, shown as skipped
  ReleaseNumber floor;
  std::string label;                // "rust-version 1.63"
  bool dry_run = false;
  bool allow_dirty = false;
};

cli::Output fix(const FixRequest& request);

// One use as matrix shows it.
struct MatrixUse {
  std::string location;  // "src/lib.rs:12"
  std::string shown;     // "since(1.70)", "attr(since(1.70), ..)", "cfg!(beta)"
  uses::Form form;
  std::string macro;
  Expr selector;
};

struct MatrixRequest {
  std::vector<MatrixUse> uses;
  size_t files = 0;
  size_t left_out = 0;  // uses with errors and parts skipped, already reported
  ReleaseNumber floor;
  std::string label;
  std::string format = "human";  // human, json, github
  std::optional<std::string> run;
  Date today;
};

cli::Output matrix(const MatrixRequest& request);

}  // namespace cairnmark::maintain
