#include "range.hpp"

#include <cstdint>

#include "bound.hpp"
#include "calendar.hpp"
#include "schedule.hpp"
#include "version.hpp"

namespace cairnmark {

namespace range {

namespace {

constexpr uint32_t MAX_MINOR = UINT16_MAX;
constexpr int64_t MAX_RELEASE_KEY = UINT32_MAX;
constexpr int64_t LAST_DAY = calendar::LAST_DAY;

using calendar::date_of_day;
using calendar::day_number;
using schedule::first_nightly_day;
using schedule::nightly_release_of_day;

// ---- The stretches a selector's bounds make ------------------------------------

// A point where the answer of one leaf of the selector can change: a release
// key for stable, beta and dev, a day number for nightlies, with the leaf's
// index in the Tree below. Each point is the first of a new stretch. Both
// kinds are points on one signed line (release keys fit in 32 bits, day
// numbers go below zero), so they share a type.
struct Cut {
  int64_t point;
  uint32_t leaf;
};

// Every leaf's cuts, on the two lines.
struct Cuts {
  Vec<Cut> releases;
  Vec<Cut> days;
};

int64_t key_of(uint32_t minor, uint32_t patch) { return static_cast<int64_t>(minor) << 16 | patch; }

// The nightly cut of a release bound: nightly 1.X.0 is at least 1.minor.patch
// from X = minor (patch 0) or minor + 1 on.
void add_nightly_release_cut(const Release& release, uint32_t leaf, Cuts& cuts) {
  const uint32_t minor = release.minor + (release.patch.value_or(0) > 0 ? 1u : 0u);
  if (minor <= MAX_MINOR) cuts.days.push_back(Cut{first_nightly_day(minor), leaf});
}

void add_bound_cuts(const Bound& bound, uint32_t leaf, Cuts& cuts) {
  if (bound.kind() == Bound::Kind::Nightly) {
    cuts.days.push_back(Cut{day_number(calendar::first_date_from(bound.date())), leaf});
    return;
  }
  const Release& release = bound.release();
  cuts.releases.push_back(Cut{key_of(release.minor, release.patch.value_or(0)), leaf});
  add_nightly_release_cut(release, leaf, cuts);
}

void add_stable_release_cuts(const Release& release, uint32_t leaf, Cuts& cuts) {
  if (release.patch) {
    const int64_t key = key_of(release.minor, *release.patch);
    cuts.releases.push_back(Cut{key, leaf});
    cuts.releases.push_back(Cut{key + 1, leaf});  // a patch of 65535 carries into the next minor
  } else {
    cuts.releases.push_back(Cut{key_of(release.minor, 0), leaf});
    cuts.releases.push_back(Cut{key_of(release.minor + 1u, 0), leaf});
  }
}

// The cuts of the leaf `e`, whose answer is the same everywhere between them.
void add_leaf_cuts(const Expr& e, uint32_t leaf, Cuts& cuts) {
  switch (e.kind()) {
    case Expr::Kind::NightlyDate:
      if (calendar::is_calendar_date(e.date())) {
        cuts.days.push_back(Cut{day_number(e.date()), leaf});
        cuts.days.push_back(Cut{day_number(e.date()) + 1, leaf});
      }
      return;
    case Expr::Kind::Since:
    case Expr::Kind::Before:
      add_bound_cuts(e.bound(), leaf, cuts);
      return;
    case Expr::Kind::StableRelease:
      add_stable_release_cuts(e.release(), leaf, cuts);
      return;
    default:  // a channel keyword: one answer per channel
      return;
  }
}

// Moves cuts[at] down the heap of the first `size` cuts until no child is later.
void sift_down(Cut* cuts, size_t at, size_t size) {
  const Cut moving = cuts[at];
  while (2 * at + 1 < size) {
    size_t child = 2 * at + 1;
    if (child + 1 < size && cuts[child].point < cuts[child + 1].point) ++child;
    if (!(moving.point < cuts[child].point)) break;
    cuts[at] = cuts[child];
    at = child;
  }
  cuts[at] = moving;
}

// Sorts `cuts` by point, in place: a heap sort, N log N for any input.
void sort_by_point(Vec<Cut>& cuts) {
  Cut* c = cuts.data();
  const size_t n = cuts.size();
  for (size_t i = n / 2; i-- > 0;) sift_down(c, i, n);
  for (size_t end = n; end-- > 1;) {
    const Cut last = c[0];
    c[0] = c[end];
    c[end] = last;
    sift_down(c, 0, end);
  }
}

// ---- The selector's answer, kept up to date from stretch to stretch ------------

// The selector flattened in preorder, a node before its children, with each
// node's answer at the current point and, for `not`, `any` and `all`, how
// many of its children hold. A leaf's answer changes only at its own cuts, so
// moving to the next stretch re-evaluates only the leaves cut there and walks
// up from each while answers change: O(depth) per cut, the whole analysis
// N log N for the sort and N times the depth for the stretches.
class Tree {
 public:
  // Flattens `selector` and collects its leaves' cuts into `cuts`.
  Tree(const Expr& selector, Cuts& cuts) { add(selector, NO_PARENT, cuts); }

  // Every node answered at `version`.
  void reset(Version version) {
    for (Node& node : nodes_) node.holding = 0;
    // Children come after their parent, so going backwards meets them first.
    for (size_t i = nodes_.size(); i-- > 0;) {
      Node& node = nodes_[i];
      node.holds = is_leaf(node) ? node.expr->eval(version) : inner_answer(node);
      if (node.holds && node.parent != NO_PARENT) ++nodes_[node.parent].holding;
    }
  }

  // The leaf `leaf` answered again at `version`, and its ancestors with it.
  void update(uint32_t leaf, Version version) {
    bool holds = nodes_[leaf].expr->eval(version);
    uint32_t at = leaf;
    while (nodes_[at].holds != holds) {
      nodes_[at].holds = holds;
      const uint32_t parent = nodes_[at].parent;
      if (parent == NO_PARENT) return;
      Node& up = nodes_[parent];
      up.holding = holds ? up.holding + 1 : up.holding - 1;
      holds = inner_answer(up);
      at = parent;
    }
  }

  bool holds() const { return nodes_[0].holds; }

 private:
  static constexpr uint32_t NO_PARENT = UINT32_MAX;

  struct Node {
    const Expr* expr;
    uint32_t parent;
    uint32_t children;  // of `not`, `any` and `all`
    uint32_t holding;   // of those children, how many hold
    bool holds;
  };

  static bool is_leaf(const Node& node) {
    const Expr::Kind kind = node.expr->kind();
    return kind != Expr::Kind::Not && kind != Expr::Kind::Any && kind != Expr::Kind::All;
  }

  // The answer of a `not`, `any` or `all` node from its children's count.
  static bool inner_answer(const Node& node) {
    switch (node.expr->kind()) {
      case Expr::Kind::Not:
        return node.holding == 0;
      case Expr::Kind::Any:
        return node.holding > 0;
      default:  // All
        return node.holding == node.children;
    }
  }

  // Recurses once per level of `not`, `any` and `all`, which the parser bounds.
  void add(const Expr& e, uint32_t parent, Cuts& cuts) {
    const uint32_t index = static_cast<uint32_t>(nodes_.size());
    nodes_.push_back(Node{&e, parent, 0, 0, false});
    switch (e.kind()) {
      case Expr::Kind::Not:
        nodes_[index].children = 1;
        add(e.child(), index, cuts);
        return;
      case Expr::Kind::Any:
      case Expr::Kind::All:
        nodes_[index].children = static_cast<uint32_t>(e.children().size());
        for (const Expr& child : e.children()) add(child, index, cuts);
        return;
      default:
        add_leaf_cuts(e, index, cuts);
        return;
    }
  }

  Vec<Node> nodes_;
};

// The index of the first of the sorted `cuts` after `floor`.
size_t first_after(const Vec<Cut>& cuts, int64_t floor) {
  size_t at = 0;
  while (at < cuts.size() && cuts[at].point <= floor) ++at;
  return at;
}

// Moves `tree` to the stretch that starts at the point of cuts[at]: each
// leaf cut there answered at `version`. The index past those cuts.
size_t advance(Tree& tree, const Vec<Cut>& cuts, size_t at, Version version) {
  const int64_t point = cuts[at].point;
  for (; at < cuts.size() && cuts[at].point == point; ++at) tree.update(cuts[at].leaf, version);
  return at;
}

ReleaseNumber release_of_key(int64_t key) {
  return ReleaseNumber{static_cast<uint16_t>(key >> 16), static_cast<uint16_t>(key & 0xFFFF)};
}

Version release_version(int64_t key, Channel channel) {
  const ReleaseNumber release = release_of_key(key);
  return Version{release.minor, release.patch, channel};
}

Version nightly_version(int64_t day) {
  return Version{nightly_release_of_day(day), 0, Channel::Nightly(date_of_day(day))};
}

// The stretches of releases from `floor` on (the sorted `cuts` after it
// start the others) on which the selector of `tree` holds on `channel`,
// adjacent ones merged: a span runs from a stretch where the selector holds
// to the first after it where it does not, or has no end.
Vec<ReleaseSpan> release_spans(Tree& tree, Channel channel, const Vec<Cut>& cuts, int64_t floor) {
  Vec<ReleaseSpan> spans;
  tree.reset(release_version(floor, channel));
  bool previous = tree.holds();
  if (previous) spans.push_back(ReleaseSpan{release_of_key(floor), none});
  size_t at = first_after(cuts, floor);
  while (at < cuts.size() && cuts[at].point <= MAX_RELEASE_KEY) {
    const int64_t point = cuts[at].point;
    at = advance(tree, cuts, at, release_version(point, channel));
    const bool holds = tree.holds();
    if (holds && !previous) spans.push_back(ReleaseSpan{release_of_key(point), none});
    if (!holds && previous) spans.back().until = release_of_key(point);
    previous = holds;
  }
  return spans;
}

// The stretches of nightly days from `floor` on on which the selector of
// `tree` holds, adjacent ones merged as release_spans does.
Vec<DateSpan> nightly_spans(Tree& tree, const Vec<Cut>& cuts, int64_t floor) {
  Vec<DateSpan> spans;
  tree.reset(nightly_version(floor));
  bool previous = tree.holds();
  if (previous) spans.push_back(DateSpan{date_of_day(floor), none});
  size_t at = first_after(cuts, floor);
  while (at < cuts.size() && cuts[at].point <= LAST_DAY) {
    const int64_t day = cuts[at].point;
    const Version version = nightly_version(day);
    at = advance(tree, cuts, at, version);
    const bool holds = tree.holds();
    if (holds && !previous) spans.push_back(DateSpan{version.channel.date(), none});
    if (!holds && previous) spans.back().until = version.channel.date();
    previous = holds;
  }
  return spans;
}

// Whether `spans` cover everything from the stretches' first point on.
template <class Span, class T>
bool covers_all(const Vec<Span>& spans, T floor) {
  return spans.size() == 1 && spans[0].from == floor && !spans[0].until;
}

}  // namespace

Analysis analyze(const Expr& selector, ReleaseNumber floor, Channels channels) {
  Cuts cuts;
  Tree tree(selector, cuts);
  sort_by_point(cuts.releases);
  sort_by_point(cuts.days);
  const int64_t floor_key = release_key(floor);
  const uint32_t nightly_minor = floor.minor + (floor.patch > 0 ? 1u : 0u);
  // A floor of 1.65535.x with a patch leaves no nightly; its start is then past every day.
  const int64_t nightly_start = nightly_minor <= MAX_MINOR ? first_nightly_day(nightly_minor) : LAST_DAY;

  Analysis a{Verdict::Never, floor, date_of_day(nightly_start), channels, {}, {}, {}, {}};
  if (channels.stable) a.stable = release_spans(tree, Channel::Stable(), cuts.releases, floor_key);
  if (channels.beta) a.beta = release_spans(tree, Channel::Beta(), cuts.releases, floor_key);
  if (channels.dev) a.dev = release_spans(tree, Channel::Dev(), cuts.releases, floor_key);
  if (channels.nightly && nightly_minor <= MAX_MINOR) {
    a.nightly = nightly_spans(tree, cuts.days, nightly_start);
  }

  const bool nightly_exists = channels.nightly && nightly_minor <= MAX_MINOR;
  const bool all = (!channels.stable || covers_all(a.stable, floor)) &&
                   (!channels.beta || covers_all(a.beta, floor)) &&
                   (!channels.dev || covers_all(a.dev, floor)) &&
                   (!nightly_exists || covers_all(a.nightly, a.nightly_floor));
  const bool none = a.stable.empty() && a.beta.empty() && a.dev.empty() && a.nightly.empty();
  a.verdict = none ? Verdict::Never : all ? Verdict::Always : Verdict::Depends;
  return a;
}

Option<ReleaseNumber> lowest_release(const Expr& selector, Channels channels,
                                            ReleaseNumber floor) {
  const Analysis a = analyze(selector, floor, channels);
  Option<ReleaseNumber> lowest;
  auto consider = [&lowest](ReleaseNumber r) {
    if (!lowest || r < *lowest) lowest = r;
  };
  for (const auto* spans : {&a.stable, &a.beta, &a.dev}) {
    if (!spans->empty()) consider(spans->front().from);
  }
  if (!a.nightly.empty()) consider(ReleaseNumber{schedule::nightly_release(a.nightly.front().from), 0});
  return lowest;
}

}  // namespace range
}  // namespace cairnmark
