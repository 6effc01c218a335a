// What one named compiler makes of each use: whether the selector holds for
// it, and so whether the item is kept, the attributes applied, or `cfg!`
// true; and the names a compiler is given by on the command line.
#pragma once

#include <optional>
#include <string>

#include "proc_macro.hpp"
#include "result.hpp"
#include "uses.hpp"
#include "version.hpp"

namespace cairnmark::explain {

// Reads a compiler named `1.70.0` (stable), `1.70.0-beta` or `1.70-beta`,
// `nightly-2024-01-01` (its release from the six-week model),
// `1.77.0-nightly-2024-01-01` (a nightly with its own release), `dev-1.80.0`,
// `dev-1.80` or `1.80.0-dev`. Fails with a message saying what is expected.
Result<Version, std::string> parse_compiler(const std::string& name);

// The compiler named as parse_compiler reads it: "1.70.0", "1.70.0-beta",
// "1.77.0-nightly-2024-01-01", "dev-1.80.0".
std::string compiler_name(const Version& version);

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
