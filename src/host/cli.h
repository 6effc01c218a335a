/* The command-line tool's entry point, for the `cargo-cairnmark` binary's
 * Rust `main`. Plain C; nothing is thrown or unwound across it. */
#ifndef CAIRNMARK_CLI_H
#define CAIRNMARK_CLI_H

#ifdef __cplusplus
extern "C" {
#endif

/* Runs the command line argv[0..argc) (argv[0] the program), printing to
 * stdout and stderr, and returns the exit status. `current` names the
 * compiler `rustc -vV` reports as `explain --rustc` reads names (for example
 * "1.95.0" or "1.97.0-nightly-2026-05-20"), or is NULL, and then
 * `current_error` says why it is not known (or is NULL too). */
int cairnmark_cli_main(int argc, const char* const* argv, const char* current,
                       const char* current_error);

#ifdef __cplusplus
}
#endif

#endif
