// The module tree of a crate, as far as the tokens of its files tell: the
// `mod name;` declarations of a file (in inline modules too, with
// `#[path = ".."]`) and its `include!("..")` of a literal path, and the
// files each one loads, as rustc finds them. The
// tool uses it to tell a file the build reads from one no target reaches.
#pragma once

#include <string>
#include <vector>

#include "proc_macro.hpp"

namespace cairnmark::modules {

// `mod name;` inside the inline modules `inline_path` (outermost first).
struct Declared {
  std::vector<std::string> inline_path;
  std::string name;
  std::string path_attr;  // the value of `#[path = ".."]`, or empty; for an include, its path
  bool include = false;   // `include!("path")`, not a `mod`: `name` is empty
};

std::vector<Declared> declared(const TokenStream& file);

// The files `declaration`, in the file `file` (`/`-separated, relative to
// the package), may load, normalised: `name.rs` and `name/mod.rs` in the
// module's directory, or the `#[path]` file; for an include, the file
// beside `file`. `mod_rs` is true for a crate
// root or a `mod.rs`, whose submodules sit beside it rather than below.
std::vector<std::string> candidates(const std::string& file, bool mod_rs, const Declared& declaration);

}  // namespace cairnmark::modules
