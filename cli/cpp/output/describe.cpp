/*
 * Puts the result of a range analysis into words. Each channel's spans become a phrase, with
 * releases and dates worded by separate overloads, and channels with the same phrase are then
 * joined under it. A span's end is exclusive, and an empty phrase means no limit.
 */
#include "output/describe.hpp"

#include <utility>
#include <vector>

#include "calendar.hpp"
#include "std_text.hpp"

namespace cairnmark::range {

namespace {

// One release span in words, "" for everything from the floor on.
std::string describe_span(const ReleaseSpan& span, ReleaseNumber floor) {
  const ReleaseNumber from = span.from;
  if (!span.until) return from == floor ? "" : "from " + std_string(to_string(from));
  const ReleaseNumber until = *span.until;
  // Exactly one minor release: from {70, 0} until {71, 0} is just the name of 70. Tested before
  // the floor, so a single release there is named and not called "before" the next.
  if (from.patch == 0 && until.patch == 0 && until.minor == from.minor + 1) {
    return std_string(to_string(from));
  }
  // Exactly one patch release, written with its patch number.
  if (release_key(until) == release_key(from) + 1) return std_string(to_full_string(from));
  if (from == floor) return "before " + std_string(to_string(until));
  if (from.patch == 0 && until.patch == 0) {
    // The last minor inside the span: {60, 0} until {65, 0} reads as 60 to 64.
    return std_string(to_string(from)) + " to " +
           std_string(to_string(ReleaseNumber{static_cast<uint16_t>(until.minor - 1), 0}));
  }
  return "from " + std_string(to_string(from)) + " before " + std_string(to_string(until));
}

// One date span in words, "" for everything from the floor on.
std::string describe_span(const DateSpan& span, Date floor) {
  if (!span.until) return span.from == floor ? "" : "from " + std_string(to_string(span.from));
  // The last day that is inside: the 1st until the 5th reads as the 1st to the 4th.
  const Date last = calendar::day_before(*span.until);
  if (last == span.from) return std_string(to_string(span.from));
  if (span.from == floor) return "before " + std_string(to_string(*span.until));
  return std_string(to_string(span.from)) + " to " + std_string(to_string(last));
}

template <class Span, class Floor>
std::string describe_spans(const Vec<Span>& spans, Floor floor) {
  std::string out;
  for (const Span& span : spans) {
    if (!out.empty()) out += " or ";
    out += describe_span(span, floor);
  }
  return out;
}

// "a", "a and b", "a, b and c".
std::string join_names(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

}  // namespace

std::string describe(const Analysis& a) {
  if (a.verdict == Verdict::Always) return "every compiler";
  if (a.verdict == Verdict::Never) return "no compiler";
  // The channels that hold somewhere, grouped by the words of their spans,
  // in the order stable, beta, nightly, dev of each group's first channel.
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  auto add = [&groups](const char* channel, bool holds, std::string words) {
    if (!holds) return;
    // Found by comparing the phrases, so channels without limits share the empty one and read
    // "stable, beta and dev".
    for (auto& group : groups) {
      if (group.first == words) {
        group.second.push_back(channel);
        return;
      }
    }
    groups.push_back({std::move(words), {channel}});
  };
  add("stable", !a.stable.empty(), describe_spans(a.stable, a.floor));
  add("beta", !a.beta.empty(), describe_spans(a.beta, a.floor));
  // Nightly spans are dates, so they need the date floor.
  add("nightly", !a.nightly.empty(), describe_spans(a.nightly, a.nightly_floor));
  add("dev", !a.dev.empty(), describe_spans(a.dev, a.floor));
  std::string out;
  for (const auto& [words, channels] : groups) {
    if (!out.empty()) out += ", ";
    out += join_names(channels);
    if (!words.empty()) out += " " + words;
  }
  return out;
}

}  // namespace cairnmark::range
