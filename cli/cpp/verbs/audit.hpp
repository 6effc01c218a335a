// The audit of one use: whether its selector holds for every compiler the
// package supports, for none, or depends, computed exactly by range::analyze,
// and what the user can do about it; or the error its macro gives.
#pragma once

#include <string>
#include <vector>

#include "proc_macro.hpp"
#include "range.hpp"
#include "scan/uses.hpp"

namespace cairnmark::audit {

// What auditing one use found: range::Verdict's three answers over the
// supported compilers, or the macro's error, or NotEvaluated: the selector
// is built from macro_rules! metavariables, so it has no value until the
// macro is expanded. (Its name in the JSON and SARIF output is "verdict".)
enum class Outcome { Always, Never, Depends, Error, NotEvaluated };

// "always", "never", "depends", "error", "not_evaluated".
const char* name(Outcome outcome);

// The supported compilers: release `floor` and later, every channel. `label`
// names where the floor comes from, as "rust-version 1.63".
struct Support {
  ReleaseNumber floor;
  std::string label;
};

struct Finding {
  Outcome outcome;
  std::string headline;  // the diagnostic's first line, after "warning: "
  std::string message;   // the same in one phrase, with what to do
  std::string help;      // what to do; empty for Depends, Error and NotEvaluated
  Span begin;            // where it points: the macro's error, or the whole use
  Span end;              // (Span::call_site() for both)
};

Finding judge(const uses::Use& use, const uses::Reading& reading, const Support& support);

// What makes a build fail where a use's macro is applied, whatever its
// verdict says of its selector:
// - "file_module": an attribute on a module in a file of its own, `mod
//   old;`, or on an item that holds one (`holds_file_module`, as the
//   analysis found it: an inline module around `mod inner;`): rustc rejects
//   a file module in a proc-macro attribute's input (E0658) on every stable
//   and beta compiler, whether the selector holds or not; only a nightly
//   with `#![feature(proc_macro_hygiene)]` takes it;
// - "const_on_const_fn": `attr(.., const)` on a function that is already
//   `const`: where the selector holds, the function becomes `const const
//   fn`, which rustc rejects (where it never holds, nothing is applied).
struct Caution {
  const char* kind;      // as above
  std::string headline;  // after "warning: "
  std::string help;
};

std::vector<Caution> cautions(const uses::Use& use, const uses::Reading& reading, Outcome outcome,
                              bool holds_file_module);

}  // namespace cairnmark::audit
