// `cargo cairnmark fix [--msrv X.Y[.Z]] [--dry-run] [--allow-dirty]
// [--broken-code] [--all-toolchains]`: the work on a package's files and its
// output.
//
// fix rewrites the packages' sources (fix/fix.hpp says how), refusing to write
// over uncommitted changes git knows of unless --allow-dirty (git is asked in
// each file's own repository, without taking its index lock); each file is
// written whole to a temporary file renamed over it, through symbolic links
// (the link stays), and in place when it has other hard links, with a copy of
// its old text kept beside it until the new text is on disk (os/platform.hpp).
// What an earlier run cut short left beside the files is cleaned up first
// (fix_leftovers.hpp). A file with an error, one that could not be searched
// and one whose mode makes it read-only are left alone and reported, and the
// exit status is then 1; so are the files no target's module tree reaches
// (the build does not read them) and those the edits of others make
// unreachable (a module removed that loaded them).
//
// Before it writes, fix checks the packages it edits with the compiler
// (fix_check.hpp) and stops, writing nothing, when they do not build (unless
// --broken-code); after, it checks again. A warning it did not report
// before that is about the edits of some uses (fix_messages.hpp's
// uses_behind) has those uses held back, as written, and the files planned,
// written and checked again, at most three times, against the same
// messages from before; a new error, a warning about no use, or one left
// after the last round puts every file back as it was.
// Every run ends with the uses that always or never hold and that fix left
// as written, each with its place (in the file as it is after the run) and
// why.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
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
  std::optional<ReleaseNumber> rust_version;  // its package's, when declared
  // Its path relative to its package's directory, `/`-separated, and
  // whether it is a target's root; with mod_rs, a root or a `mod.rs`, whose
  // `mod name;` files sit beside it. They tell which file loads which.
  std::string relative;
  bool root = false;
  bool mod_rs = false;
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
  // The compiler's checks before and after writing; none for --dry-run.
  bool check = true;
  bool broken_code = false;               // write even when the packages do not build before
  bool all_toolchains = false;            // also check with each toolchain of `toolchains` rustup has
  std::vector<std::string> toolchains;    // the matrix's toolchains for the packages
  std::optional<ReleaseNumber> cargo_release;  // of the compiler Cargo uses, when known
  std::vector<std::string> cargo_args;    // passed on to Cargo (--offline, ...)
  std::string issues;                     // where the tool's faults are reported, or ""
  // Of the files whose text would be `texts` (an index into `files` and its
  // new text each), the indices of those no module reaches any more.
  std::function<std::set<size_t>(const std::vector<std::pair<size_t, std::string>>& texts)> unreachable_after;
};

cli::Output fix(const FixRequest& request);

}  // namespace cairnmark::fix_driver
