// The command-line tool: `cargo cairnmark audit` and `cargo cairnmark
// explain`, their arguments, and their output in the human and JSON formats.
//
//   audit [--manifest-path PATH] [--msrv X.Y[.Z]] [--format human|json] [--deny] [--verbose]
//   explain --rustc VERSION [--manifest-path PATH] [--format human|json]
//
// The exit status is 0; 1 for `audit --deny` when a use always holds, never
// holds or is an error; 2 when the command line or the package cannot be used.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cairnmark::cli {

// What the compiler `explain --rustc current` stands for: its name as
// explain::parse_compiler reads it, or why there is none.
struct Current {
  std::optional<std::string> name;
  std::string error;
};

struct Output {
  int status;
  std::string out;  // the report
  std::string err;  // errors that stop the command, and the usage
};

// Runs `args` (the program name first; a following `cairnmark`, as Cargo
// passes it to a subcommand, is skipped).
Output run(const std::vector<std::string>& args, const Current& current);

}  // namespace cairnmark::cli
