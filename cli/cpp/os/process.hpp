// Running another program without a shell: an argument vector handed to the
// OS (platform::run), so no text is ever interpreted by a shell. Used for git and
// for the commands `matrix --run` runs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "os/platform.hpp"
#include "result.hpp"

namespace cairnmark::process {

// How it ended: its exit status, or the signal that ended it; and its
// standard output, when captured.
using Finished = platform::Exit;

// Runs `argv` (argv[0] looked up in PATH) in this directory, its standard
// output captured when `capture` (else shared with ours), its standard error
// shared with ours unless `quiet`. Fails with the reason it could not start.
Result<Finished, std::string> run(const std::vector<std::string>& argv, bool capture, bool quiet = false);

// A command line split into words as `matrix --run` reads it: at runs of
// spaces and tabs, with '...' and "..." quoting their contents literally
// (a quote of the other kind inside is an ordinary character) and nothing
// else special: no variables, globs, escapes or operators. Fails on an
// unterminated quote or an empty command.
Result<std::vector<std::string>, std::string> split_words(const std::string& line);

}  // namespace cairnmark::process
