/*
 * Builds the single compiler version constant out of preprocessor definitions. Missing definitions
 * get defaults, static_asserts stop the build on numbers that the later narrowing casts would
 * change, and compiler_channel maps the channel number to a Channel. The result passes through a
 * constexpr value, so nothing is worked out at run time.
 */
#include "version.hpp"

#ifndef CAIRNMARK_COMPILER_MINOR
// Each default stands alone: defining just the minor as 75 gives 1.75.0 stable.
#define CAIRNMARK_COMPILER_MINOR 70
#endif
#ifndef CAIRNMARK_COMPILER_PATCH
#define CAIRNMARK_COMPILER_PATCH 0
#endif
#ifndef CAIRNMARK_COMPILER_CHANNEL
#define CAIRNMARK_COMPILER_CHANNEL 0
#endif
#ifndef CAIRNMARK_COMPILER_YEAR
#define CAIRNMARK_COMPILER_YEAR 0
#endif
#ifndef CAIRNMARK_COMPILER_MONTH
#define CAIRNMARK_COMPILER_MONTH 0
#endif
#ifndef CAIRNMARK_COMPILER_DAY
#define CAIRNMARK_COMPILER_DAY 0
#endif

static_assert(CAIRNMARK_COMPILER_MINOR >= 0 && CAIRNMARK_COMPILER_MINOR <= 65535,
              "CAIRNMARK_COMPILER_MINOR must fit in 16 bits");
static_assert(CAIRNMARK_COMPILER_PATCH >= 0 && CAIRNMARK_COMPILER_PATCH <= 65535,
              "CAIRNMARK_COMPILER_PATCH must fit in 16 bits");
static_assert(CAIRNMARK_COMPILER_CHANNEL >= 0 && CAIRNMARK_COMPILER_CHANNEL <= 3,
              "CAIRNMARK_COMPILER_CHANNEL must be 0 (stable), 1 (beta), 2 (nightly) or 3 (dev)");
// The date is checked for a nightly alone, as the other channels do not read it. Zeros pass, so a
// nightly without date definitions gets 0-0-0, while month 13 stops the build.
static_assert(CAIRNMARK_COMPILER_CHANNEL != 2 ||
                  (CAIRNMARK_COMPILER_YEAR >= 0 && CAIRNMARK_COMPILER_YEAR <= 65535 &&
                   CAIRNMARK_COMPILER_MONTH >= 0 && CAIRNMARK_COMPILER_MONTH <= 12 &&
                   CAIRNMARK_COMPILER_DAY >= 0 && CAIRNMARK_COMPILER_DAY <= 31),
              "a nightly's CAIRNMARK_COMPILER_YEAR/MONTH/DAY must form a date");

namespace cairnmark {

namespace {
// The channel the build definitions name.
constexpr Channel compiler_channel() {
  switch (CAIRNMARK_COMPILER_CHANNEL) {
    case 1:
      return Channel::Beta();
    case 2:
      return Channel::Nightly(Date{static_cast<uint16_t>(CAIRNMARK_COMPILER_YEAR),
                                   static_cast<uint8_t>(CAIRNMARK_COMPILER_MONTH),
                                   static_cast<uint8_t>(CAIRNMARK_COMPILER_DAY)});
    case 3:
      return Channel::Dev();
    default:
      // Reached for 0 alone, since the channel is asserted to lie in 0 to 3.
      return Channel::Stable();
  }
}
}  // namespace

// constexpr, so it is constant-initialized before any other code can read it.
constexpr Version COMPILER_VERSION_VALUE{static_cast<uint16_t>(CAIRNMARK_COMPILER_MINOR),
                                         static_cast<uint16_t>(CAIRNMARK_COMPILER_PATCH),
                                         compiler_channel()};
// The extern declaration in version.hpp gives this const external linkage; otherwise it would be
// local to this file.
const Version COMPILER_VERSION = COMPILER_VERSION_VALUE;

}  // namespace cairnmark
