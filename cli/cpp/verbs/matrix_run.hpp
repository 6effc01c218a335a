// `matrix --run`: a command run once per toolchain, in turn, and what came
// of each. The tool's own progress goes to stderr as it happens. In the human
// form the commands share our stdout and the summary closes stderr; in the
// JSON form stdout holds only the results, one object a line as each command
// ends and a summary last, and each command's stdout is passed to stderr
// once it ends.
#pragma once

#include <string>
#include <vector>

#include "cli.hpp"

namespace cairnmark::matrix_run {

struct Job {
  std::string toolchain;
  std::vector<std::string> argv;  // the command's words, the toolchain put in
};

// Runs every job; the exit status is 1 when a command failed, was killed by
// a signal or could not be started.
cli::Output run(const std::vector<Job>& jobs, bool json);

// `words` written as a POSIX shell reads them back: a word of only
// characters no shell treats specially as it is, any other in single quotes
// (a quote inside as '\'').
std::string shell_words(const std::vector<std::string>& words);

}  // namespace cairnmark::matrix_run
