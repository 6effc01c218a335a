// What one compiler makes of each use: whether the selector holds for it,
// and so whether the item is kept, the attributes applied, or `cfg!` true.
// The names a compiler is given by are toolchains/names.hpp's.
#pragma once

#include <optional>
#include <string>

#include "proc_macro.hpp"
#include "result.hpp"
#include "scan/uses.hpp"
#include "version.hpp"

namespace cairnmark::explain {

// The message of a use whose selector is built from macro_rules! metavariables.
inline constexpr const char* NOT_EVALUATED = "not evaluated: the selector is built from macro_rules! metavariables";

struct Outcome {
  std::optional<bool> holds;  // none for an error, or when not evaluated
  std::string message;        // "kept", "removed", "applied", "not applied", "true", "false", the error, or NOT_EVALUATED
  Span begin;                 // for an error: where it points (the call site: the whole use)
  Span end;
  bool not_evaluated = false;
};

Outcome judge(const uses::Use& use, const uses::Reading& reading, const Version& compiler);

}  // namespace cairnmark::explain
