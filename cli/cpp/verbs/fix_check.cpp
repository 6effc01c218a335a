#include "verbs/fix_check.hpp"

#include <filesystem>
#include <optional>
#include <system_error>

#include "os/platform.hpp"
#include "os/process.hpp"

namespace cairnmark::fix_driver {

namespace {

// Whether `cargo clippy` runs through `cargo`.
bool has_clippy(const std::vector<std::string>& cargo) {
  std::vector<std::string> argv = cargo;
  argv.insert(argv.end(), {"clippy", "--version"});
  Result<process::Finished, std::string> ran = process::run(argv, true, true);
  return ran.ok() && ran.value().status == 0;
}

// Whether the program `name` is in the directory of the program `program`.
bool beside(const std::string& program, const std::string& name) {
  const std::string dir = platform::parent(program);
  if (dir.empty()) return false;
  std::error_code code;
  for (const char* suffix : {"", ".exe"}) {
    if (std::filesystem::is_regular_file(platform::native(platform::join(dir, name + suffix)), code)) return true;
  }
  return false;
}

}  // namespace

CheckConfig cargo_config() {
  CheckConfig out;
  const std::optional<std::string> cargo = platform::get_env("CARGO");
  // rustup names the toolchain it runs; a Cargo of another origin (a
  // system's /usr/bin/cargo) may run with the variable left from outside.
  const std::optional<std::string> rustup = platform::get_env("RUSTUP_TOOLCHAIN");
  out.toolchain = rustup && !rustup->empty() && (!cargo || cargo->find(*rustup) != std::string::npos) ? *rustup : "";
  out.name = out.toolchain.empty() ? "the toolchain Cargo uses" : out.toolchain;
  out.cargo = {cargo.value_or("cargo")};
  // `cargo clippy` runs the first `cargo-clippy` on the PATH: for a Cargo
  // named by its path, only the one beside it belongs to its toolchain (a
  // system's /usr/bin/cargo would otherwise run rustup's clippy).
  out.clippy = cargo ? beside(*cargo, "cargo-clippy") && has_clippy(out.cargo) : has_clippy(out.cargo);
  return out;
}

std::vector<std::string> installed_toolchains() {
  Result<process::Finished, std::string> ran = process::run({"rustup", "toolchain", "list"}, true, true);
  std::vector<std::string> out;
  if (!ran.ok() || ran.value().status != 0) return out;
  const std::string& text = ran.value().out;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t space = line.find_first_of(" \t\r");
    if (space != std::string::npos) line.resize(space);
    if (!line.empty() && line != "no") out.push_back(line);
  }
  return out;
}

std::string installed_as(const std::string& wanted, const std::vector<std::string>& installed) {
  for (const std::string& t : installed) {
    if (t == wanted) return t;
  }
  // rustup names a toolchain with its host after the channel:
  // `1.63.0-x86_64-unknown-linux-gnu`. A dash and a letter follow the name
  // the matrix gives; a date (`nightly-2024-01-01`) would follow with a digit.
  for (const std::string& t : installed) {
    if (t.size() > wanted.size() + 1 && t.compare(0, wanted.size(), wanted) == 0 && t[wanted.size()] == '-' &&
        !(t[wanted.size() + 1] >= '0' && t[wanted.size() + 1] <= '9')) {
      return t;
    }
  }
  return "";
}

CheckConfig rustup_config(const std::string& shown, const std::string& toolchain) {
  CheckConfig out;
  out.name = shown;
  out.toolchain = toolchain;
  // A RUSTC set for Cargo's own toolchain names another compiler than this one's.
  out.own_rustc = true;
  out.cargo = {"rustup", "run", toolchain, "cargo"};
  out.clippy = has_clippy(out.cargo);
  return out;
}

std::string check_command(const CheckConfig& config) {
  return std::string(config.clippy ? "cargo clippy" : "cargo check") + " --all-targets";
}

Checked check(const CheckConfig& config, const std::vector<std::string>& manifests,
              const std::vector<std::string>& cargo_args, bool quiet) {
  Checked out;
  out.built = true;
  for (const std::string& manifest : manifests) {
    std::vector<std::string> argv = config.cargo;
    argv.insert(argv.end(), {config.clippy ? "clippy" : "check", "--all-targets", "--message-format=json", "--quiet",
                             "--manifest-path", manifest});
    argv.insert(argv.end(), cargo_args.begin(), cargo_args.end());
    // Cargo's own errors (a manifest it cannot read) go to stderr as they are.
    const std::optional<std::string> rustc = platform::get_env("RUSTC");
    if (config.own_rustc && rustc) platform::set_env("RUSTC", std::nullopt);
    Result<process::Finished, std::string> ran = process::run(argv, true, quiet);
    if (config.own_rustc && rustc) platform::set_env("RUSTC", rustc);
    if (!ran.ok()) {
      out.built = false;
      out.started = false;
      out.failure = ran.error();
      return out;
    }
    std::vector<Message> messages = read_messages(ran.value().out);
    if (ran.value().status != 0) {
      out.built = false;
      bool errors = false;
      for (const Message& m : messages) errors = errors || m.level == "error";
      if (!errors && out.failure.empty()) {
        out.failure = "`" + check_command(config) + " --manifest-path " + manifest + "` failed" +
                      (ran.value().signal != 0 ? " (signal " + std::to_string(ran.value().signal) + ")"
                                               : " (exit status " + std::to_string(ran.value().status) + ")");
      }
    }
    out.messages.insert(out.messages.end(), messages.begin(), messages.end());
  }
  return out;
}

}  // namespace cairnmark::fix_driver
