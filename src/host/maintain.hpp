// The two commands that do a maintainer's chores, `fix` and `matrix`: their
// work on a package's files and their output.
//
//   fix [--msrv X.Y[.Z]] [--dry-run] [--allow-dirty]
//   matrix [--msrv X.Y[.Z]] [--format human|json|github] [--run CMD]
//
// fix rewrites the packages' sources (fix.hpp says how), refusing to write
// over uncommitted changes git knows of unless --allow-dirty; each file is
// written whole to a temporary file renamed over it. A file with an error,
// or one that could not be searched, is left alone and reported, and the
// exit status is then 1. matrix prints one
// toolchain per class of compilers (matrix.hpp), and with --run runs CMD
// once per toolchain: CMD is split into words (process::split_words, no
// shell), `{}` in each word replaced by the toolchain's name, and run
// by matrix_run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli.hpp"
#include "date.hpp"
#include "expr.hpp"
#include "fix.hpp"
#include "range.hpp"
#include "report.hpp"
#include "text_host.hpp"
#include "uses.hpp"

namespace cairnmark::maintain {

// One file of the packages that holds uses.
struct FixFile {
  std::string path;       // as shown: relative to the workspace root, or absolute
  std::string full_path;  // where it is read and written
  text_host::Source* source;
  const TokenStream* tokens;   // of the source, when kept; else lexed again
  const report::Lines* lines;  // of source->text()
  int edition;
  std::vector<fix::UseRef> uses;
  ReleaseNumber floor;
  std::string crate_name;  // the name its package's code knows cairnmark by
};

struct FixRequest {
  std::string root;                  // the workspace root, where git is asked
  std::vector<FixFile> files;
  std::vector<std::string> skipped;  // what could not be searched, as shown
  std::string label;                 // "rust-version 1.63"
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
