// fix's proof that its edits build: the packages it edits checked by the
// compiler before it writes and again after, as `cargo clippy --all-targets
// --message-format=json` (or `cargo check` where clippy is not installed),
// run by the Cargo this subcommand was run with (`CARGO`), or with
// `--all-toolchains` also through rustup by each toolchain of the matrix that
// rustup has installed. The checks build in the user's own target
// directory, so that they are as incremental as the user's builds.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "range.hpp"
#include "verbs/fix_messages.hpp"

namespace cairnmark::fix_driver {

// One way of checking: a toolchain, and whether clippy is there.
struct CheckConfig {
  std::string name;                 // "the toolchain Cargo uses", "1.63.0", "stable"
  std::vector<std::string> cargo;   // the command that runs Cargo: {"/path/cargo"} or {"rustup", "run", tc, "cargo"}
  bool clippy = false;
  std::string toolchain;            // the rustup toolchain it runs, when known
  bool own_rustc = false;           // RUSTC is not passed on: the toolchain's rustc builds
  std::optional<ReleaseNumber> release;  // of its compiler, when known: no package newer is checked
};

// The configuration of the Cargo that runs this subcommand.
CheckConfig cargo_config();

// The toolchains rustup has installed, by the names `rustup toolchain list`
// gives ("1.63.0-x86_64-unknown-linux-gnu"); none without rustup.
std::vector<std::string> installed_toolchains();

// The installed toolchain `wanted` ("1.63.0", "stable", "nightly-2024-01-01")
// stands for in `installed`, or "" when it is not installed.
std::string installed_as(const std::string& wanted, const std::vector<std::string>& installed);

// The configuration of the installed rustup toolchain `toolchain`.
CheckConfig rustup_config(const std::string& shown, const std::string& toolchain);

// One check of the packages at `manifests` (their Cargo.toml files).
struct Checked {
  bool built = false;          // every package built (Cargo exited 0)
  bool started = true;         // Cargo could be run at all
  std::string failure;         // when it did not start, or Cargo failed before any message
  std::vector<Message> messages;
};

// Cargo's standard error is ours, unless `quiet`: a check after writing,
// whose failures fix reports from the messages, leaves out Cargo's "could
// not compile" lines.
Checked check(const CheckConfig& config, const std::vector<std::string>& manifests,
              const std::vector<std::string>& cargo_args, bool quiet = false);

// The command `check` runs for one manifest, for messages.
std::string check_command(const CheckConfig& config);

}  // namespace cairnmark::fix_driver
