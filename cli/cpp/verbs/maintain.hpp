// The two commands that do a maintainer's chores, `fix` and `matrix`: their
// work on a package's files and their output.
//
//   fix [--msrv X.Y[.Z]] [--dry-run] [--allow-dirty]
//   matrix [--msrv X.Y[.Z]] [--format human|json|github] [--run CMD]
//
// fix rewrites the packages' sources (fix.hpp says how), refusing to write
// over uncommitted changes git knows of unless --allow-dirty; each file is
// written whole to a temporary file renamed over it, through symbolic links
// (the link stays), and in place when it has other hard links. A file with
// an error, one that could not be searched and one whose mode makes it
// read-only are left alone and reported, and the exit status is then 1.
// Every run ends with the uses that always or never hold and that fix left
// as written, each with its place and why. matrix prints one
// toolchain per class of compilers (matrix.hpp), and with --run runs CMD
// once per toolchain: CMD is split into words (process::split_words, no
// shell), `{}` in each word replaced by the toolchain's name and a word
// `{-p}` by the packages that toolchain builds, as `-p NAME` each, and run
// by matrix_run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli.hpp"
#include "date.hpp"
#include "expr.hpp"
#include "fix/fix.hpp"
#include "range.hpp"
#include "output/report.hpp"
#include "text_host.hpp"
#include "scan/uses.hpp"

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
  std::string package;     // its package's manifest, which tells the packages' files apart
};

struct FixRequest {
  std::string root;                  // the workspace root, where git is asked
  // The files with uses, and those without that may reach others' imports
  // (`use super::*`), which keep them from being pruned.
  std::vector<FixFile> files;
  std::vector<std::string> skipped;  // what could not be searched, as shown
  std::string label;                 // "rust-version 1.63"
  bool dry_run = false;
  bool allow_dirty = false;
};

cli::Output fix(const FixRequest& request);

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

}  // namespace cairnmark::maintain
