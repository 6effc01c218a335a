// The compiler version model: a release number 1.minor.patch and a channel,
// and COMPILER_VERSION, the one version every selector is answered against.
//
// COMPILER_VERSION is fixed when the library is built, from the definitions
// CAIRNMARK_COMPILER_MINOR, _PATCH, _CHANNEL (0 stable, 1 beta, 2 nightly,
// 3 dev), _YEAR, _MONTH and _DAY; without them it is 1.70.0 stable.
#pragma once

#include <cassert>
#include <cstdint>

#include "date.hpp"

namespace cairnmark {

// Which kind of compiler build a version is: Stable, Beta, Nightly with its
// date, or Dev. Made by the four static constructors; read with kind() and,
// for a nightly, date().
class Channel {
 public:
  // In this order: Stable and Beta come before every nightly date, Dev after.
  enum class Kind : uint8_t { Stable, Beta, Nightly, Dev };

  static constexpr Channel Stable() { return Channel(Kind::Stable, Date{0, 0, 0}); }
  static constexpr Channel Beta() { return Channel(Kind::Beta, Date{0, 0, 0}); }
  static constexpr Channel Nightly(Date date) { return Channel(Kind::Nightly, date); }
  static constexpr Channel Dev() { return Channel(Kind::Dev, Date{0, 0, 0}); }

  constexpr Kind kind() const { return kind_; }
  // The nightly's date; only for Kind::Nightly.
  constexpr Date date() const {
    assert(kind_ == Kind::Nightly);
    return date_;
  }

  // The same variant and, for two nightlies, the same date.
  friend constexpr bool operator==(Channel a, Channel b) {
    return a.kind_ == b.kind_ && (a.kind_ != Kind::Nightly || a.date_ == b.date_);
  }
  friend constexpr bool operator!=(Channel a, Channel b) { return !(a == b); }

 private:
  constexpr Channel(Kind kind, Date date) : kind_(kind), date_(date) {}
  Kind kind_;
  Date date_;  // meaningful only for Kind::Nightly
};

struct Version {
  uint16_t minor;  // x in 1.x.y
  uint16_t patch;  // y in 1.x.y
  Channel channel;
};

extern const Version COMPILER_VERSION;

}  // namespace cairnmark
