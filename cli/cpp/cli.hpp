// The command-line tool: `cargo cairnmark audit`, `explain`, `fix` and
// `matrix` carried out, and their output in the human, JSON, GitHub and
// SARIF formats. The command line is read by the tool's Rust main (clap),
// which hands over a Request; every verb reads one analysis (analysis.hpp)
// of the packages Cargo describes.
//
// The exit status is 0; 1 for `audit --deny` when a use always holds, never
// holds or is an error, or a part of a package was not searched, for `fix`
// when a file was left alone, the packages did not build before it or its
// edits did not build (and were put back), for `matrix --run` when a command
// failed; 2 when
// the command line or the package cannot be used (or fix would overwrite
// uncommitted changes).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "workspace/package.hpp"
#include "result.hpp"
#include "version.hpp"
#include "workspace/sources.hpp"

namespace cairnmark::cli {

// The exit statuses above, for every verb.
constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;  // denied, a file left alone, a command failed
constexpr int EXIT_USAGE = 2;

// What the compiler `explain --rustc current` stands for: its version as
// `rustc -vV` gave it, or why there is none.
struct Current {
  std::optional<Version> version;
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

enum class Verb { Audit, Explain, Fix, Matrix };
enum class Format { Human, Json, Github, Sarif };

// What the command line asks for: a verb and its options (each verb reads
// its own; the format is one the verb has).
struct Request {
  Verb verb = Verb::Audit;
  std::optional<std::string> manifest_path;
  package::Selection selection;
  std::vector<std::string> cargo_args;  // passed on to `cargo metadata`
  std::optional<std::string> msrv;
  std::optional<std::string> rustc;
  Format format = Format::Human;
  uint64_t max_file_size = sources::DEFAULT_MAX_SIZE;
  std::optional<std::string> run;
  bool dry_run = false;
  bool allow_dirty = false;
  bool broken_code = false;     // fix: write even when the packages do not build before
  bool all_toolchains = false;  // fix: check with every installed toolchain of the matrix
  std::string issues;           // where the tool's faults are reported (its repository), or ""
  bool deny = false;
  bool verbose = false;
};

struct Output {
  int status;
  std::string out;  // the report
  std::string err;  // errors that stop the command, notes, and --run's summary
};

// Carries out `request`.
Output run(const Request& request, const Host& host);

}  // namespace cairnmark::cli
