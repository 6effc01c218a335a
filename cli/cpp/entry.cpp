// The tool's C entry point, cairnmark_cli_run (cli.h): the Rust main's
// request and host callbacks turned into a cli::Request and cli::Host, the
// verb run, its output written, and nothing thrown past the C boundary.

#include "cli.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "cli.hpp"
#include "os/platform.hpp"

namespace {

using cairnmark::Result;
namespace package = cairnmark::package;

// A null pointer becomes the empty string, since building a std::string from null is undefined.
// Fields where "not given" must stay distinct from "empty" go through optional_text instead.
std::string text(const char* s) { return s != nullptr ? s : ""; }

// Copies what `cargo metadata` said into `sink`, a Result<Metadata, string>.
void take_metadata(void* sink, const cm_metadata* m) {
  auto& out = *static_cast<Result<package::Metadata, std::string>*>(sink);
  // With `error` set the other fields may be unset, so none of them is read. Assigning a string
  // turns the Result into its error side.
  if (m->error != nullptr) {
    out = std::string(m->error);
    return;
  }
  package::Metadata metadata;
  metadata.workspace_root = text(m->workspace_root);
  for (size_t i = 0; i < m->package_count; ++i) {
    const cm_package& p = m->packages[i];
    package::Package facts;
    facts.name = text(p.name);
    facts.edition_text = text(p.edition);
    facts.edition = package::parse_edition(facts.edition_text);
    // Unlike the text fields, a missing rust-version stays unset rather than becoming "", so a
    // reader can tell that the package declares none.
    if (p.rust_version != nullptr) facts.rust_version = p.rust_version;
    facts.manifest_path = text(p.manifest_path);
    facts.dir = cairnmark::platform::parent(facts.manifest_path);
    for (size_t t = 0; t < p.target_count; ++t) {
      facts.targets.push_back(package::Target{text(p.targets[t].kind), text(p.targets[t].src_path)});
    }
    for (size_t d = 0; d < p.dependency_count; ++d) {
      facts.dependencies.push_back(package::Dependency{text(p.dependencies[d].name), text(p.dependencies[d].rename)});
    }
    facts.version = text(p.version);
    for (size_t d = 0; d < p.resolved_count; ++d) {
      // An edge that points outside `packages` is dropped, so that each index kept in `resolved`
      // is valid. The packages are pushed in the order given and none is skipped, which keeps
      // these indices right for metadata.packages too.
      if (p.resolved[d].package >= m->package_count) continue;
      // The mask is split into three flags: kinds 5 (1 | 4) gives normal true, build false, dev
      // true.
      facts.resolved.push_back(package::Resolved{p.resolved[d].package, (p.resolved[d].kinds & CM_NORMAL_DEPENDENCY) != 0,
                                                 (p.resolved[d].kinds & CM_BUILD_DEPENDENCY) != 0,
                                                 (p.resolved[d].kinds & CM_DEV_DEPENDENCY) != 0});
    }
    facts.member = p.member != 0;
    facts.default_member = p.default_member != 0;
    metadata.packages.push_back(std::move(facts));
  }
  out = std::move(metadata);
}

// Keeps the order given. With a count of 0 the list is not touched, so it may be null.
std::vector<std::string> texts(const char* const* list, size_t count) {
  std::vector<std::string> out;
  for (size_t i = 0; i < count; ++i) out.push_back(text(list[i]));
  return out;
}

// Null means the option was not given; an empty string is a value that was given, and stays one.
std::optional<std::string> optional_text(const char* s) {
  return s != nullptr ? std::optional<std::string>(s) : std::nullopt;
}

// The C request as the tool's own.
cairnmark::cli::Request request(const cm_request& r) {
  namespace cli = cairnmark::cli;
  // Both tables are indexed by the C enum's value, so their order must follow cm_verb and
  // cm_format in cli.h: 2 is Fix in the one and Github in the other.
  static const cli::Verb verbs[] = {cli::Verb::Audit, cli::Verb::Explain, cli::Verb::Fix, cli::Verb::Matrix};
  static const cli::Format formats[] = {cli::Format::Human, cli::Format::Json, cli::Format::Github, cli::Format::Sarif};
  cli::Request out;
  out.verb = verbs[r.verb >= CM_AUDIT && r.verb <= CM_MATRIX ? r.verb : CM_AUDIT];
  out.format = formats[r.format >= CM_HUMAN && r.format <= CM_SARIF ? r.format : CM_HUMAN];
  out.manifest_path = optional_text(r.manifest_path);
  out.selection.names = texts(r.packages, r.package_count);
  out.selection.workspace = r.workspace != 0;
  out.cargo_args = texts(r.cargo_args, r.cargo_arg_count);
  // Without the flag the Request's default limit stands. The flag is what lets a limit of 0 be
  // told from no limit given.
  if (r.has_max_file_size != 0) out.max_file_size = r.max_file_size;
  out.msrv = optional_text(r.msrv);
  out.rustc = optional_text(r.rustc);
  out.run = optional_text(r.run);
  out.dry_run = r.dry_run != 0;
  out.allow_dirty = r.allow_dirty != 0;
  out.deny = r.deny != 0;
  out.verbose = r.verbose != 0;
  out.broken_code = r.broken_code != 0;
  out.all_toolchains = r.all_toolchains != 0;
  out.issues = text(r.issues);
  return out;
}

// Fills the Current behind `sink`. A set `version` is the sign of success: `error` gets a text in
// every case, "unknown" when the host gives none, so it means something only when `version` is
// unset.
void take_compiler(void* sink, const cm_compiler* c, const char* error) {
  using cairnmark::Channel;
  auto& out = *static_cast<cairnmark::cli::Current*>(sink);
  out.error = error != nullptr ? error : "unknown";
  if (c == nullptr) return;
  // Checked before the channel is mapped, because the chain below takes whatever it does not name
  // as stable. A value such as 7 leaves `version` unset and says why.
  if (c->channel < CM_STABLE || c->channel > CM_DEV) {
    out.error = "internal error: channel " + std::to_string(c->channel) + " is none of cli.h's";
    return;
  }
  // Built for each channel but used only for a nightly; cli.h has zeros here for the others.
  const cairnmark::Date date{c->year, c->month, c->day};
  const Channel channel = c->channel == CM_BETA      ? Channel::Beta()
                          : c->channel == CM_NIGHTLY ? Channel::Nightly(date)
                          : c->channel == CM_DEV     ? Channel::Dev()
                                                     : Channel::Stable();
  out.version = cairnmark::Version{c->minor, c->patch, channel};
}

// A broken invariant of the tool (an assert) is its own fault: said as one,
// with Cargo's status for it, not as a signal.
extern "C" void internal_error(int) {
  static const char message[] = "error: internal error in cargo-cairnmark (a broken invariant); please report it\n";
  std::fwrite(message, 1, sizeof message - 1, stderr);
  // Leaving here keeps control from returning to abort, which would end the process by the signal
  // after all. 101 is also the status of a Rust panic.
  std::_Exit(101);
}

}  // namespace

extern "C" int cairnmark_cli_run(const cm_request* r, const cm_host* host) {
  // Installed before any other work, so that an assert that fails anywhere in the run ends in
  // internal_error.
  std::signal(SIGABRT, internal_error);
  try {
    cairnmark::platform::binary_stdio();
    cairnmark::cli::Host h;
    h.version = text(host->version);
    // The lambdas keep the `host` pointer, not a copy. That holds because `h` lives only as long
    // as this call, during which the caller's struct is there.
    h.metadata = [host](const std::string& manifest, const std::vector<std::string>& cargo_args) {
      std::vector<const char*> pointers;
      for (const std::string& a : cargo_args) pointers.push_back(a.c_str());
      // Starts out as an error, so a host that returns without calling `deliver` is reported as
      // such. The pointers above borrow from `cargo_args`, which outlives the call.
      Result<package::Metadata, std::string> out = std::string("`cargo metadata` gave no answer");
      host->metadata(host->context, manifest.c_str(), pointers.data(), pointers.size(), take_metadata, &out);
      return out;
    };
    h.current_compiler = [host] {
      cairnmark::cli::Current out{std::nullopt, "unknown"};
      host->current_compiler(host->context, take_compiler, &out);
      return out;
    };
    const cairnmark::cli::Output output = cairnmark::cli::run(request(*r), h);
    // Written by length, so a NUL byte in the report does not cut it short. The report goes out
    // before the notes and errors.
    std::fwrite(output.out.data(), 1, output.out.size(), stdout);
    std::fwrite(output.err.data(), 1, output.err.size(), stderr);
    // Empties C's own buffer before control returns to Rust, whose standard output is buffered
    // apart from it.
    std::fflush(stdout);
    return output.status;
  } catch (...) {
    // Nothing may unwind into the Rust caller; this is a bug of the tool.
    std::fputs("error: internal error in cargo-cairnmark\n", stderr);
    return 101;
  }
}
