// The one analysis every verb of the tool reads: the selected packages'
// source files read (safely, in parallel), each file that can hold a use
// tokenised by its package's edition, the names that reach cairnmark in each
// package followed through renames and re-exports, and every use located
// with its selector read. What kept a part of a package from being searched
// is kept beside the uses.
//
// The files are those under the package's directory (sources::list) and
// every other file its targets' module trees reach (`mod`, `#[path]`,
// `include!` of a literal path), wherever it lies. A file reached by several
// paths (a symbolic link and its target, hard links) is searched once, at
// the path its module tree uses. A verb (audit, explain, ...) only judges and
// prints what is here.
//
// A file is tokenised only when its text holds one of the words a use needs
// (the crate's names and the macros' other names, see uses::words); a file
// that holds none has no use, so this text search decides nothing that the
// tokens would decide otherwise.
//
// The files stream through: a few at a time (one to a thread, and no more
// than 32 MiB of text tokenised at once unless one file is larger), each is read,
// tokenised when it may hold a use, searched, and dropped, keeping only its
// uses, the spans they hold and the lines around them. A later step that
// needs a file again (its names turned out to be wanted, a module tree)
// reads it again. So the memory is that of the uses and the files in
// flight, not of the tree; only fix, which rewrites files, keeps their text
// (Options::keep_text), and tokenises again each file it plans.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "workspace/modules.hpp"
#include "workspace/package.hpp"
#include "output/report.hpp"
#include "workspace/sources.hpp"
#include "text_host.hpp"
#include "scan/uses.hpp"

namespace cairnmark::analysis {

struct Options {
  uint64_t max_file_size = sources::DEFAULT_MAX_SIZE;
  unsigned jobs = 0;  // threads reading and tokenising files; 0: one per core, up to 8
  // Keep every file's text in File::source (for fix); otherwise no file's
  // text is kept. No file's tokens are kept: they take tens of times the
  // text.
  bool keep_text = false;
};

// One use, located in its file.
struct Found {
  uses::Use use;
  uses::Reading reading;
  size_t begin;         // the bytes of the whole use in the file's text
  size_t end;
  report::Position at;  // of `begin`
  // After an attribute: its item holds, inside it, a module in a file of
  // its own (`mod name;`, not in a macro's input), which rustc does not
  // take in a proc-macro attribute's input on stable compilers.
  bool holds_file_module = false;
};

struct File {
  const package::Package* package;
  std::string path;      // as shown: relative to the workspace root, `/`-separated
  // relative to the package's directory (with `..` when outside it), or
  // absolute for a module the build finds by an absolute path
  std::string relative;
  // Whether a target's module tree reaches the file (see mark_module_trees);
  // true until that is asked.
  bool in_build = true;
  // Its text, with Options::keep_text: spans of the uses resolve here.
  std::unique_ptr<text_host::Source> source;
  // Of source->text(), or without it the lines around the uses (and the
  // place of a lexing fault), which is all that positions are asked of.
  std::unique_ptr<report::Lines> lines;
  // Without `source`: the byte ranges of the spans the uses hold, by handle.
  std::vector<std::pair<uint32_t, text_host::Range>> spans;
  std::vector<Found> uses;                    // in source order
  // The file's `mod name;` declarations, when it was tokenised and holds any.
  std::vector<modules::Declared> modules;
  bool modules_known = false;  // `modules` was read (the file was tokenised)
};

// A file or directory, or a part of a file, that was not searched.
struct Skipped {
  std::string path;   // as shown
  std::string message;
  const File* file;   // when the fault is at a place in a file's text, that file
  size_t offset;      // the place, when `file` is set
  std::string relative;  // the file's path relative to its package, if it is a file
  const package::Package* package = nullptr;
  bool in_build = true;  // as File::in_build
};

// What the tool knows of the packages: every file searched and its uses,
// and the parts not searched; every verb reads this one value.
struct Survey {
  std::vector<std::unique_ptr<File>> files;  // every file searched, in order of package and path
  std::vector<Skipped> skipped;
  size_t uses = 0;
  uint64_t max_file_size = sources::DEFAULT_MAX_SIZE;  // as the files were read
};

// Whether the file `path` (`/`-separated) is a `mod.rs`, whose `mod name;`
// files sit beside it, as a crate root's do.
bool is_mod_rs(const std::string& path);

// Where the file `relative` (to `p`'s directory, as File::relative, or
// absolute) is.
std::string full_path(const package::Package& p, const std::string& relative);

// The byte range `span` covers in `file`, or nothing: any span of the file
// with its source kept, else those the uses hold.
std::optional<text_host::Range> range(const File& file, Span span);

Survey analyze(const std::vector<const package::Package*>& packages,
                 const std::string& workspace_root, const Options& options);

// Marks the files (and skipped files) that no target's module tree reaches
// as not in the build: from each target's root, the files its `mod name;`
// declarations load, followed through every file reached. Files that are not
// read or not Rust source load nothing; a target root outside the package
// is not followed. Costs a tokenising of the files reached that hold the
// word `mod` and were not tokenised before (in parallel), so a verb asks it
// only when it matters.
void mark_module_trees(Survey& analysis);

// Runs `task(0) .. task(count - 1)` on up to `jobs` threads (0: as many as
// the machine has, at most 8), a few tasks to a thread at least.
void parallel_for(size_t count, unsigned jobs, const std::function<void(size_t)>& task);

}  // namespace cairnmark::analysis
