// What one named compiler makes of each use: whether the selector holds for
// it, and so whether the item is kept, the attributes applied, or `cfg!`
// true; and the names a compiler is given by on the command line.
#pragma once

#include <optional>
#include <string>

#include "proc_macro.hpp"
#include "result.hpp"
#include "scan/uses.hpp"
#include "date.hpp"
#include "version.hpp"

namespace cairnmark::explain {

// A compiler given by a name, and what the name stands for when that is not
// plain from the name.
struct Named {
  Version version;
  std::string note;  // "`stable` is 1.101.0 on 2027-01-01 by the six-week model", or empty
};

// Reads a compiler named as rustup names toolchains, on `today`: `stable`,
// `beta` and `nightly` (today's, by the six-week model), `1.70.0`, `1.70`
// (the latest 1.70.x), `1.70.0-beta`, `1.70.0-beta.3` or `1.70-beta`,
// `beta-2023-10-04` (the beta of that day), `nightly-2024-01-01` (its
// release from the six-week model); and compilers rustup does not install:
// `1.77.0-nightly-2024-01-01` (a nightly with its own release), `dev-1.80.0`,
// `dev-1.80` or `1.80.0-dev`. Fails with a message saying what is expected.
Result<Named, std::string> parse_compiler(const std::string& name, Date today);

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
