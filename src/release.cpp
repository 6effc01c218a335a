/*
 * Prints release numbers and reads them from selector tokens. Reading checks each number's range
 * before narrowing it, and any mismatch yields none, which only parse turns into an error.
 */
#include "release.hpp"

#include <cstdio>

#include "text.hpp"
#include "token.hpp"

namespace cairnmark {
namespace {

// "1.minor", then ".patch" when `with_patch`.
String release_text(ReleaseNumber release, bool with_patch) {
  // Sized for the longest text, both numbers at 65535, with its terminating null, so snprintf
  // never truncates.
  char text[sizeof "1.65535.65535"];
  const unsigned minor = release.minor;
  const unsigned patch = release.patch;
  if (with_patch) {
    std::snprintf(text, sizeof text, "1.%u.%u", minor, patch);
  } else {
    std::snprintf(text, sizeof text, "1.%u", minor);
  }
  return text;
}

}  // namespace

String to_string(ReleaseNumber release) { return release_text(release, release.patch != 0); }

String to_full_string(ReleaseNumber release) { return release_text(release, true); }

namespace release {

namespace {
// The value of `text` when it is plain decimal digits of at most 65535.
Option<uint16_t> parse_u16(Str text) {
  Option<uint64_t> value = parse_decimal(text);
  // Checked before the cast, which would otherwise wrap 65536 to 0.
  if (!value || *value > UINT16_MAX) return none;
  return static_cast<uint16_t>(*value);
}
}  // namespace

Option<Release> try_parse(IterImpl& iter) {
  Result<Literal> first = parse_literal(iter);
  if (!first.ok()) return none;
  Str text = first.value().text();
  if (!text.starts_with("1.")) return none;
  Option<uint16_t> minor = parse_u16(text.substr(2));
  if (!minor) return none;
  // Once the dot is taken a patch must follow: 1.31 with a dot and no number gives none, not 1.31.
  if (!parse_optional_punct(iter, '.')) return Release{*minor, none};

  Result<Literal> second = parse_literal(iter);
  if (!second.ok()) return none;
  Option<uint16_t> patch = parse_u16(second.value().text());
  if (!patch) return none;
  return Release{*minor, *patch};
}

// Success says nothing about tokens still left in iter after the release.
Result<Release> parse(Group paren, IterImpl& iter) {
  if (Option<Release> release = try_parse(iter)) return *release;
  return Error::group(std::move(paren), "expected rustc release number, like 1.31");
}

}  // namespace release
}  // namespace cairnmark
