// `cargo cairnmark fix [--msrv X.Y[.Z]] [--dry-run] [--allow-dirty]`: the
// work on a package's files and its output.
//
// fix rewrites the packages' sources (fix/fix.hpp says how), refusing to write
// over uncommitted changes git knows of unless --allow-dirty; each file is
// written whole to a temporary file renamed over it, through symbolic links
// (the link stays), and in place when it has other hard links. A file with
// an error, one that could not be searched and one whose mode makes it
// read-only are left alone and reported, and the exit status is then 1.
// Every run ends with the uses that always or never hold and that fix left
// as written, each with its place and why.
#pragma once

#include <string>
#include <vector>

#include "cli.hpp"
#include "fix/fix.hpp"
#include "range.hpp"
#include "output/report.hpp"
#include "text_host.hpp"
#include "scan/uses.hpp"

namespace cairnmark::fix_driver {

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

}  // namespace cairnmark::fix_driver
