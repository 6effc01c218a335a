#include "bound.hpp"

#include "text.hpp"
#include "time.hpp"

namespace cairnmark {

namespace {
// Whether `token` is a literal whose text starts with an ASCII digit (an
// empty text starts with its terminating NUL).
bool starts_with_digit_literal(const TokenTree* token) {
  if (token == nullptr || token->literal() == nullptr) return false;
  char first = *token->literal()->text().c_str();
  return first >= '0' && first <= '9';
}

// `a` against `b`: release numbers, or dates as their date_key.
Ordering compare(uint32_t a, uint32_t b) {
  if (a < b) return Ordering::Less;
  if (b < a) return Ordering::Greater;
  return Ordering::Equal;
}

// The version's channel and nightly date against the bound's date.
Ordering compare_nightly(const Channel& channel, Date bound) {
  switch (channel.kind()) {
    case Channel::Kind::Stable:
    case Channel::Kind::Beta:
      return Ordering::Less;
    case Channel::Kind::Nightly:
      return compare(date_key(channel.date()), date_key(bound));
    case Channel::Kind::Dev:
      return Ordering::Greater;
  }
  assert(false && "unknown channel");
  return Ordering::Less;
}

// (minor, patch) of the version against (minor, patch or 0) of the release.
Ordering compare_stable(const Version& version, const Release& release) {
  Ordering minor = compare(version.minor, release.minor);
  if (minor != Ordering::Equal) return minor;
  return compare(version.patch, release.patch ? *release.patch : 0);
}
}  // namespace

Result<Bound> bound::parse(Group paren, IterImpl& iter) {
  const TokenTree* first = iter.peek();
  if (!starts_with_digit_literal(first)) {
    return Error::group(std::move(paren),
                        "expected rustc release number like 1.31, or nightly date like " +
                            to_string(time::today()));
  }
  if (first->literal()->text().find('.') != Str::npos) {
    Result<Release> release = release::parse(std::move(paren), iter);
    if (!release.ok()) return release.take_error();
    return Bound::Stable(release.value());
  }
  Result<Date> date = date::parse(std::move(paren), iter);
  if (!date.ok()) return date.take_error();
  return Bound::Nightly(date.value());
}

Ordering partial_cmp(const Version& version, const Bound& bound) {
  if (bound.kind() == Bound::Kind::Nightly) return compare_nightly(version.channel, bound.date());
  return compare_stable(version, bound.release());
}

}  // namespace cairnmark
