// The C request of cli.h read as the tool's own, for cairnmark_cli_run.
#pragma once

#include <string>

#include "cli.h"
#include "cli.hpp"
#include "result.hpp"

namespace cairnmark::entry {

// The exit status of a fault of the tool itself (as Rust's for a panic): a
// request with a verb or format cli.h does not have, or an exception that
// reached the entry point.
constexpr int EXIT_INTERNAL = 101;

// `r` as a cli::Request, or what in it is out of range (a verb or format
// that is not one of cli.h's enums: never run as another).
Result<cli::Request, std::string> request(const cm_request& r);

}  // namespace cairnmark::entry
