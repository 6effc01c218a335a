/* The command-line tool's entry point, for the `cargo-cairnmark` binary's
 * Rust `main`: the request its command line makes (parsed there), and what
 * that main answers for it: the package facts Cargo gives (`cargo metadata`)
 * and the compiler `rustc -vV` reports. Plain C; nothing is thrown or
 * unwound across it, and no pointer is kept past a call. */
#ifndef CAIRNMARK_CLI_H
#define CAIRNMARK_CLI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One target of a package: its kind as Cargo names it ("lib", "bin",
 * "proc-macro", "test", "custom-build", ...) and its root source file. */
struct cm_target {
  const char* kind;
  const char* src_path;
};

/* One dependency: the package it names, and the name it is renamed to in the
 * manifest (`cm = { package = "cairnmark" }`), or NULL. */
struct cm_dependency {
  const char* name;
  const char* rename;
};

/* How a package depends on another in the resolved graph: a mask of these. */
enum cm_dependency_kind { CM_NORMAL_DEPENDENCY = 1, CM_BUILD_DEPENDENCY = 2, CM_DEV_DEPENDENCY = 4 };

/* One edge of the resolved graph (`cargo metadata` without --no-deps): the
 * package depended on, an index into cm_metadata's packages, and how
 * (enum cm_dependency_kind, or-ed). */
struct cm_resolved {
  size_t package;
  int kinds;
};

struct cm_package {
  const char* name;
  const char* edition;       /* "2015", "2018", "2021", "2024" */
  const char* rust_version;  /* as Cargo resolved it, or NULL */
  const char* manifest_path; /* the package's Cargo.toml, absolute */
  const struct cm_target* targets;
  size_t target_count;
  const struct cm_dependency* dependencies;
  size_t dependency_count;
  int member;         /* nonzero for a workspace member */
  int default_member; /* nonzero for a default member (every member when Cargo does not say) */
  const char* version; /* "0.1.0" */
  const struct cm_resolved* resolved; /* what it depends on, when Cargo resolved the graph */
  size_t resolved_count;
};

/* What `cargo metadata --format-version 1` says (with the `args` the tool
 * passes, `--no-deps` among them unless it asks for the resolved graph), or
 * why it says nothing (then `error` is not NULL and nothing else is read). */
struct cm_metadata {
  const char* error;
  const char* workspace_root;
  const struct cm_package* packages;
  size_t package_count;
};

typedef void (*cm_deliver_metadata)(void* sink, const struct cm_metadata* metadata);
enum cm_channel { CM_STABLE = 0, CM_BETA = 1, CM_NIGHTLY = 2, CM_DEV = 3 };

/* A compiler's version as `rustc -vV` gives it: 1.minor.patch, its channel
 * (enum cm_channel) and, for a nightly, its date (the day after its commit
 * date; zeros otherwise). The tool names it itself. */
struct cm_compiler {
  uint16_t minor;
  uint16_t patch;
  int channel;
  uint16_t year;
  uint8_t month;
  uint8_t day;
};

/* `compiler`, or NULL and `error` says why there is none. */
typedef void (*cm_deliver_compiler)(void* sink, const struct cm_compiler* compiler, const char* error);

struct cm_host {
  void* context;
  const char* version; /* the tool's own version, for --version */
  /* Runs `cargo metadata` on `manifest_path` with the extra Cargo options
   * `args[0..count)` (`--no-deps`, `--offline`, `--frozen`, ...) and calls
   * `deliver(sink, ..)` once, before it returns. */
  void (*metadata)(void* context, const char* manifest_path, const char* const* args,
                   size_t count, cm_deliver_metadata deliver, void* sink);
  /* Asks the compiler Cargo would use and calls `deliver(sink, ..)` once. */
  void (*current_compiler)(void* context, cm_deliver_compiler deliver, void* sink);
};

enum cm_verb { CM_AUDIT = 0, CM_EXPLAIN = 1, CM_FIX = 2, CM_MATRIX = 3 };
enum cm_format { CM_HUMAN = 0, CM_JSON = 1, CM_GITHUB = 2, CM_SARIF = 3 };

/* One command line, read: the verb and its options. Strings are
 * NUL-terminated; an option not given is NULL (or 0). The format is one the
 * verb has. */
struct cm_request {
  int verb; /* enum cm_verb */
  const char* manifest_path;
  const char* const* packages; /* -p NAME, in order */
  size_t package_count;
  int workspace;
  const char* const* cargo_args; /* "--offline", "--frozen", "--locked" as given */
  size_t cargo_arg_count;
  uint64_t max_file_size; /* read when has_max_file_size */
  int has_max_file_size;
  const char* msrv;
  const char* rustc; /* explain */
  int format;        /* enum cm_format */
  const char* run;   /* matrix */
  int dry_run;       /* fix */
  int allow_dirty;   /* fix */
  int deny;          /* audit */
  int verbose;       /* audit */
  int broken_code;    /* fix */
  int all_toolchains; /* fix */
  const char* issues; /* where faults of the tool are reported, or NULL */
};

/* Carries out `request`, printing to stdout and stderr, and returns the exit
 * status. */
int cairnmark_cli_run(const struct cm_request* request, const struct cm_host* host);

#ifdef __cplusplus
}
#endif

#endif
