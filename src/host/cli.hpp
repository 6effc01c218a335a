// The command-line tool: `cargo cairnmark audit` and `cargo cairnmark
// explain`, their arguments, and their output in the human, JSON, GitHub and
// SARIF formats. Both verbs read one analysis (analysis.hpp) of the packages Cargo
// describes.
//
//   audit   [PACKAGES] [--msrv X.Y[.Z]] [--format human|json|github|sarif] [--deny] [--verbose]
//   explain --rustc VERSION [PACKAGES] [--format human|json]
//   fix     [PACKAGES] [--msrv X.Y[.Z]] [--dry-run] [--allow-dirty]       (maintain.hpp)
//   matrix  [PACKAGES] [--msrv X.Y[.Z]] [--format human|json|github] [--run CMD]
//   PACKAGES: [--manifest-path PATH] [-p NAME].. [--workspace] [--offline] [--frozen] [--locked]
//             [--max-file-size BYTES]
//
// The exit status is 0; 1 for `audit --deny` when a use always holds, never
// holds or is an error, or a part of a package was not searched, for `fix`
// when a file was left alone, for `matrix --run` when a command failed; 2 when
// the command line or the package cannot be used (or fix would overwrite
// uncommitted changes).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "package.hpp"
#include "result.hpp"

namespace cairnmark::cli {

// What the compiler `explain --rustc current` stands for: its name as
// explain::parse_compiler reads it, or why there is none.
struct Current {
  std::optional<std::string> name;
  std::string error;
};

// What the tool asks of the world outside: Cargo's facts about the packages
// of a manifest (with Cargo options such as `--offline` passed on), and the
// current compiler. Each is asked only when a command needs it.
struct Host {
  std::string version;  // of the tool
  std::function<Result<package::Metadata, std::string>(const std::string& manifest_path,
                                                       const std::vector<std::string>& cargo_args)>
      metadata;
  std::function<Current()> current_compiler;
};

struct Output {
  int status;
  std::string out;  // the report
  std::string err;  // errors that stop the command, and the usage
};

// Runs `args` (the program name first; a following `cairnmark`, as Cargo
// passes it to a subcommand, is skipped).
Output run(const std::vector<std::string>& args, const Host& host);

}  // namespace cairnmark::cli
