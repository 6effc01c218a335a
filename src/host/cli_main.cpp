// `cairnmark-cli`, the command-line tool as the CMake build makes it. It has
// no way to ask rustc, so `explain --rustc current` says so.
#include <cstdio>
#include <string>
#include <vector>

#include "cli.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  const cairnmark::cli::Current current{
      std::nullopt, "this build of the tool does not ask rustc; run it as `cargo cairnmark`"};
  const cairnmark::cli::Output output = cairnmark::cli::run(args, current);
  std::fwrite(output.out.data(), 1, output.out.size(), stdout);
  std::fwrite(output.err.data(), 1, output.err.size(), stderr);
  return output.status;
}
