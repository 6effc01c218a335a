// The audit of one use: whether its selector holds for every compiler the
// package supports, for none, or depends, computed exactly by range::analyze,
// and what the user can do about it; or the error its macro gives.
#pragma once

#include <string>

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

}  // namespace cairnmark::audit
