#include "release.hpp"

#include <limits>
#include <string_view>

#include "date.hpp"
#include "token.hpp"

namespace cairnmark::release {

namespace {
// The value of `text` when it is plain decimal digits of at most 65535.
std::optional<uint16_t> parse_u16(std::string_view text) {
  std::optional<uint64_t> value = parse_decimal(text);
  if (!value || *value > std::numeric_limits<uint16_t>::max()) return std::nullopt;
  return static_cast<uint16_t>(*value);
}
}  // namespace

std::optional<Release> try_parse(IterImpl& iter) {
  Result<Literal> first = parse_literal(iter);
  if (!first.ok()) return std::nullopt;
  std::string_view text = first.value().text();
  constexpr std::string_view major = "1.";
  if (text.substr(0, major.size()) != major) return std::nullopt;
  std::optional<uint16_t> minor = parse_u16(text.substr(major.size()));
  if (!minor) return std::nullopt;
  if (!parse_optional_punct(iter, '.')) return Release{*minor, std::nullopt};

  Result<Literal> second = parse_literal(iter);
  if (!second.ok()) return std::nullopt;
  std::optional<uint16_t> patch = parse_u16(second.value().text());
  if (!patch) return std::nullopt;
  return Release{*minor, *patch};
}

Result<Release> parse(Group paren, IterImpl& iter) {
  if (std::optional<Release> release = try_parse(iter)) return *release;
  return Error::group(std::move(paren), "expected rustc release number, like 1.31");
}

}  // namespace cairnmark::release
