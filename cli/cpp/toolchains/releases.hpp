// The toolchains that exist and the names rustup installs them by: the
// stable point releases there have been, and the names past betas can be
// installed by; today's stable and beta are the six-week model's
// (schedule.hpp). Only the tool uses it.
//
// Names, as rustup takes them: `stable`, `beta` and `nightly` for today's;
// `1.70.0` for a stable release that exists, and `1.70` for the latest 1.70.x;
// `nightly-YYYY-MM-DD` for the nightly of a day; `1.75.0-beta` (the last beta
// of 1.75.0) or `1.75.0-beta.N` for betas from 1.75.0-beta.1 on, the first
// whose channel files were published (rustup 1.28 or later); and for an
// older beta only `beta-YYYY-MM-DD`, the beta of a day's dist archive, which
// is known for a few days only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "date.hpp"
#include "release.hpp"

namespace cairnmark::releases {

// The newest stable point release (1.X.Y, Y > 0) the release list covers:
// of a later release, whether it had point releases is not known.
inline constexpr uint16_t LAST_LISTED_MINOR = 95;

// The first release whose betas have versioned names (`1.75.0-beta.1`).
inline constexpr uint16_t FIRST_VERSIONED_BETA = 75;

enum class Known {
  Released,      // it exists
  NoSuchRelease, // within the list, and not on it
  NotYetKnown,   // a point release newer than the list: it may exist
};

// Whether the stable release `r` exists. 1.X.0 does by the six-week model
// (whether it is out by a day is schedule::stable_minor's); 1.X.Y with Y > 0 when the
// list has it, or NotYetKnown past the list.
Known stable_release(ReleaseNumber r);

// The latest 1.minor.x, as the list knows it (1.minor.0 past the list).
ReleaseNumber latest_patch(uint16_t minor);

// The name the last beta of 1.minor.0 installs by: `1.minor.0-beta` from
// FIRST_VERSIONED_BETA on, else a `beta-YYYY-MM-DD` of a day known to have
// one of its betas (the latest known); none when no such name is known.
std::optional<std::string> beta_name(uint16_t minor);

// The beta a dated beta name `beta-YYYY-MM-DD` is known to install, as
// "1.49.0-beta.2"; none for a day not known to have one.
std::optional<std::string> known_beta_archive(Date day);

}  // namespace cairnmark::releases
