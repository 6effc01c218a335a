// The names a compiler goes by on the command line, read and written in this
// one place: the toolchain names rustup takes (`stable`, `1.70`,
// `1.70.0-beta.3`, `beta-2023-10-04`, `nightly-2024-01-01`, ...) and the
// names of compilers it does not install (`1.77.0-nightly-2024-01-01`,
// `dev-1.80.0`); and what the six-week model says of a compiler on a day:
// whether it is out yet.
#pragma once

#include <optional>
#include <string>

#include "date.hpp"
#include "result.hpp"
#include "version.hpp"

namespace cairnmark::names {

// A compiler given by a name, and what the name stands for when that is not
// plain from the name.
struct Named {
  Version version;
  std::string note;  // "`stable` is 1.101.0 on 2027-01-01 by the six-week model", or empty
};

// Reads a compiler named as rustup names toolchains, on `today`: `stable`,
// `beta` and `nightly` (today's, by the six-week model), `1.70.0`, `1.70`
// (the latest 1.70.x), `1.70.0-beta`, `1.70.0-beta.3` or `1.70-beta`,
// `beta-2023-10-04` (the beta of that day), `nightly-2024-01-01` (its
// release from the six-week model); and compilers rustup does not install:
// `1.77.0-nightly-2024-01-01` (a nightly with its own release), `dev-1.80.0`,
// `dev-1.80` or `1.80.0-dev`. Fails with a message saying what is expected.
Result<Named, std::string> parse_compiler(const std::string& name, Date today);

// The compiler named as parse_compiler reads it: "1.70.0", "1.70.0-beta",
// "1.77.0-nightly-2024-01-01", "dev-1.80.0".
std::string compiler_name(const Version& version);

// A calendar date written YYYY-MM-DD (a real day of the calendar); none for
// anything else.
std::optional<Date> parse_date(const std::string& text);

// When `compiler` is not out yet on `today` by the six-week model (a stable
// or beta release not yet made, a nightly of a later day), says so and what
// today's stable is; none otherwise, and for dev builds, which have no day.
std::optional<std::string> not_released_note(const Version& compiler, Date today);

}  // namespace cairnmark::names
