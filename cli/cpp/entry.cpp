// The tool's C entry point, cairnmark_cli_run (cli.h): the Rust main's
// request and host callbacks turned into a cli::Request and cli::Host, the
// verb run, its output written, and nothing thrown past the C boundary.

#include "cli.h"

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "cli.hpp"
#include "entry.hpp"
#include "os/platform.hpp"

// The layouts cli.h's structs have on the 64-bit targets (pointers and size_t
// of 8 bytes, int of 4, uint64_t aligned to 8), as cli/src/ffi.rs mirrors and
// pins them: a field changed on one side only fails one of the two builds.
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
#define CM_PINNED(type, size, align)                                  \
  static_assert(sizeof(type) == (size) && alignof(type) == (align), \
                #type " is mirrored in cli/src/ffi.rs")
#define CM_AT(type, field, offset) \
  static_assert(offsetof(type, field) == (offset), #type "." #field " is mirrored in cli/src/ffi.rs")
CM_PINNED(cm_target, 16, 8);
CM_AT(cm_target, src_path, 8);
CM_PINNED(cm_dependency, 16, 8);
CM_AT(cm_dependency, rename, 8);
CM_PINNED(cm_resolved, 16, 8);
CM_AT(cm_resolved, kinds, 8);
CM_PINNED(cm_package, 96, 8);
CM_AT(cm_package, edition, 8);
CM_AT(cm_package, rust_version, 16);
CM_AT(cm_package, manifest_path, 24);
CM_AT(cm_package, targets, 32);
CM_AT(cm_package, target_count, 40);
CM_AT(cm_package, dependencies, 48);
CM_AT(cm_package, dependency_count, 56);
CM_AT(cm_package, member, 64);
CM_AT(cm_package, default_member, 68);
CM_AT(cm_package, version, 72);
CM_AT(cm_package, resolved, 80);
CM_AT(cm_package, resolved_count, 88);
CM_PINNED(cm_metadata, 32, 8);
CM_AT(cm_metadata, workspace_root, 8);
CM_AT(cm_metadata, packages, 16);
CM_AT(cm_metadata, package_count, 24);
CM_PINNED(cm_compiler, 12, 4);
CM_AT(cm_compiler, patch, 2);
CM_AT(cm_compiler, channel, 4);
CM_AT(cm_compiler, year, 8);
CM_AT(cm_compiler, month, 10);
CM_AT(cm_compiler, day, 11);
CM_PINNED(cm_host, 32, 8);
CM_AT(cm_host, version, 8);
CM_AT(cm_host, metadata, 16);
CM_AT(cm_host, current_compiler, 24);
CM_PINNED(cm_request, 136, 8);
CM_AT(cm_request, manifest_path, 8);
CM_AT(cm_request, packages, 16);
CM_AT(cm_request, package_count, 24);
CM_AT(cm_request, workspace, 32);
CM_AT(cm_request, cargo_args, 40);
CM_AT(cm_request, cargo_arg_count, 48);
CM_AT(cm_request, max_file_size, 56);
CM_AT(cm_request, has_max_file_size, 64);
CM_AT(cm_request, msrv, 72);
CM_AT(cm_request, rustc, 80);
CM_AT(cm_request, format, 88);
CM_AT(cm_request, run, 96);
CM_AT(cm_request, dry_run, 104);
CM_AT(cm_request, allow_dirty, 108);
CM_AT(cm_request, deny, 112);
CM_AT(cm_request, verbose, 116);
CM_AT(cm_request, broken_code, 120);
CM_AT(cm_request, all_toolchains, 124);
CM_AT(cm_request, issues, 128);
#undef CM_PINNED
#undef CM_AT
#endif

// The tool's enums carry cli.h's numbers.
static_assert(static_cast<int>(cairnmark::cli::Verb::Audit) == CM_AUDIT &&
                  static_cast<int>(cairnmark::cli::Verb::Explain) == CM_EXPLAIN &&
                  static_cast<int>(cairnmark::cli::Verb::Fix) == CM_FIX &&
                  static_cast<int>(cairnmark::cli::Verb::Matrix) == CM_MATRIX,
              "cli::Verb numbers its verbs as enum cm_verb");
static_assert(static_cast<int>(cairnmark::cli::Format::Human) == CM_HUMAN &&
                  static_cast<int>(cairnmark::cli::Format::Json) == CM_JSON &&
                  static_cast<int>(cairnmark::cli::Format::Github) == CM_GITHUB &&
                  static_cast<int>(cairnmark::cli::Format::Sarif) == CM_SARIF,
              "cli::Format numbers its formats as enum cm_format");

namespace {

using cairnmark::Result;
namespace package = cairnmark::package;

std::string text(const char* s) { return s != nullptr ? s : ""; }

// Copies what `cargo metadata` said into `sink`, a Result<Metadata, string>.
void take_metadata(void* sink, const cm_metadata* m) {
  auto& out = *static_cast<Result<package::Metadata, std::string>*>(sink);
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
      if (p.resolved[d].package >= m->package_count) continue;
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

std::vector<std::string> texts(const char* const* list, size_t count) {
  std::vector<std::string> out;
  for (size_t i = 0; i < count; ++i) out.push_back(text(list[i]));
  return out;
}

std::optional<std::string> optional_text(const char* s) {
  return s != nullptr ? std::optional<std::string>(s) : std::nullopt;
}

void take_compiler(void* sink, const cm_compiler* c, const char* error) {
  using cairnmark::Channel;
  auto& out = *static_cast<cairnmark::cli::Current*>(sink);
  out.error = error != nullptr ? error : "unknown";
  if (c == nullptr) return;
  if (c->channel < CM_STABLE || c->channel > CM_DEV) {
    out.error = "internal error: channel " + std::to_string(c->channel) + " is none of cli.h's";
    return;
  }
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
  std::_Exit(101);
}


}  // namespace

namespace cairnmark::entry {

Result<cli::Request, std::string> request(const cm_request& r) {
  if (r.verb < CM_AUDIT || r.verb > CM_MATRIX) return "verb " + std::to_string(r.verb) + " is not one of enum cm_verb";
  if (r.format < CM_HUMAN || r.format > CM_SARIF) {
    return "format " + std::to_string(r.format) + " is not one of enum cm_format";
  }
  cli::Request out;
  out.verb = static_cast<cli::Verb>(r.verb);
  out.format = static_cast<cli::Format>(r.format);
  out.manifest_path = optional_text(r.manifest_path);
  out.selection.names = texts(r.packages, r.package_count);
  out.selection.workspace = r.workspace != 0;
  out.cargo_args = texts(r.cargo_args, r.cargo_arg_count);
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

}  // namespace cairnmark::entry

extern "C" int cairnmark_cli_run(const cm_request* r, const cm_host* host) {
  std::signal(SIGABRT, internal_error);
  try {
    cairnmark::platform::binary_stdio();
    Result<cairnmark::cli::Request, std::string> request = cairnmark::entry::request(*r);
    if (!request.ok()) {
      // The Rust main sent what cli.h does not have: a bug of the tool.
      std::fprintf(stderr, "error: internal error in cargo-cairnmark: %s\n", request.error().c_str());
      return cairnmark::entry::EXIT_INTERNAL;
    }
    cairnmark::cli::Host h;
    h.version = text(host->version);
    h.metadata = [host](const std::string& manifest, const std::vector<std::string>& cargo_args) {
      std::vector<const char*> pointers;
      for (const std::string& a : cargo_args) pointers.push_back(a.c_str());
      Result<package::Metadata, std::string> out = std::string("`cargo metadata` gave no answer");
      host->metadata(host->context, manifest.c_str(), pointers.data(), pointers.size(), take_metadata, &out);
      return out;
    };
    h.current_compiler = [host] {
      cairnmark::cli::Current out{std::nullopt, "unknown"};
      host->current_compiler(host->context, take_compiler, &out);
      return out;
    };
    const cairnmark::cli::Output output = cairnmark::cli::run(request.value(), h);
    std::fwrite(output.out.data(), 1, output.out.size(), stdout);
    std::fwrite(output.err.data(), 1, output.err.size(), stderr);
    std::fflush(stdout);
    return output.status;
  } catch (...) {
    // Nothing may unwind into the Rust caller; this is a bug of the tool.
    std::fputs("error: internal error in cargo-cairnmark\n", stderr);
    return cairnmark::entry::EXIT_INTERNAL;
  }
}
