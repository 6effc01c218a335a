#include "toolchains/releases.hpp"

#include <iterator>

#include "std_text.hpp"

namespace cairnmark::releases {

namespace {

// Every stable point release (1.X.Y, Y > 0) from 1.0 to 1.95, with its date,
// from the compiler's release notes (RELEASES.md), release announcements and
// `rustc -vV` / rustup output quoted in public logs; checked on 2027-01-01.
// No other point release exists up to 1.95: there is no 1.63.1, for one.
struct PointRelease {
  uint16_t minor;
  uint16_t patch;
  const char* date;  // the release day, where known
};

constexpr PointRelease POINT_RELEASES[] = {
    {12, 1, "2016-10-20"}, {15, 1, "2017-02-09"}, {22, 1, "2017-11-22"}, {24, 1, "2018-03-01"},
    {26, 1, "2018-05-29"}, {26, 2, "2018-06-05"}, {27, 1, "2018-07-10"}, {27, 2, "2018-07-20"},
    {29, 1, "2018-09-25"}, {29, 2, "2018-10-11"}, {30, 1, "2018-11-08"}, {31, 1, "2018-12-20"},
    {34, 1, "2019-04-25"}, {34, 2, "2019-05-14"}, {41, 1, "2020-02-27"}, {43, 1, "2020-05-07"},
    {44, 1, "2020-06-18"}, {45, 1, "2020-07-30"}, {45, 2, "2020-08-03"}, {52, 1, "2021-05-10"},
    {56, 1, "2021-11-01"}, {58, 1, "2022-01-20"}, {62, 1, "2022-07-19"}, {66, 1, "2023-01-10"},
    {67, 1, "2023-02-09"}, {68, 1, "2023-03-23"}, {68, 2, "2023-03-28"}, {71, 1, "2023-08-03"},
    {72, 1, "2023-09-19"}, {74, 1, "2023-12-07"}, {77, 1, "2024-03-28"}, {77, 2, "2024-04-09"},
    {80, 1, "2024-08-08"}, {84, 1, "2025-01-30"}, {85, 1, "2025-03-18"}, {91, 1, "2025-11-10"},
    {93, 1, "2026-02-12"}, {94, 1, "2026"},
};

// Days whose dist archive is known to hold a beta older than the versioned
// names, from rustup's and rustc's output in public logs: what
// `beta-YYYY-MM-DD` installs there. Whether other days have a beta archive
// is not known, so no other dated beta name is given.
struct BetaArchive {
  Date day;
  uint16_t minor;
  uint16_t beta;  // 1.minor.0-beta.N
};

constexpr BetaArchive BETA_ARCHIVES[] = {
    {{2017, 12, 8}, 23, 2},
    {{2020, 11, 18}, 49, 1},
    {{2020, 11, 26}, 49, 2},
    // 1.74.0-beta.1 (b5c050feb 2023-10-03), the day after its beta branch's first build.
    {{2023, 10, 4}, 74, 1},
};

}  // namespace

Known stable_release(ReleaseNumber r) {
  if (r.patch == 0) return Known::Released;
  if (r.minor > LAST_LISTED_MINOR) return Known::NotYetKnown;
  for (const PointRelease& p : POINT_RELEASES) {
    if (p.minor == r.minor && p.patch == r.patch) return Known::Released;
  }
  return Known::NoSuchRelease;
}

ReleaseNumber latest_patch(uint16_t minor) {
  ReleaseNumber latest{minor, 0};
  for (const PointRelease& p : POINT_RELEASES) {
    if (p.minor == minor && p.patch > latest.patch) latest.patch = p.patch;
  }
  return latest;
}

std::optional<std::string> beta_name(uint16_t minor) {
  if (minor >= FIRST_VERSIONED_BETA) return "1." + std::to_string(minor) + ".0-beta";
  std::optional<Date> day;
  for (const BetaArchive& b : BETA_ARCHIVES) {
    if (b.minor == minor) day = b.day;  // the table is in order of days
  }
  if (!day) return std::nullopt;
  return "beta-" + std_string(to_string(*day));
}

std::optional<std::string> known_beta_archive(Date day) {
  for (const BetaArchive& b : BETA_ARCHIVES) {
    if (b.day == day) return "1." + std::to_string(b.minor) + ".0-beta." + std::to_string(b.beta);
  }
  return std::nullopt;
}

}  // namespace cairnmark::releases
