/*
 * Works out the oldest compiler that a package's builds and tests accept, and words where that
 * number came from. floor_of walks the resolved graph twice, once from the package and once from
 * its dev-dependencies, and looks for the highest rust-version on the way. The package's own
 * version is set first; a dependency's, cairnmark's minimum and `--msrv` follow in that order,
 * each taking over only when it is higher. The source is recorded beside the release, and describe
 * turns that record into a sentence.
 */
#include "toolchains/floors.hpp"

#include "std_text.hpp"

namespace cairnmark::floors {

namespace {

std::optional<ReleaseNumber> rust_version(const package::Package& p) {
  if (!p.rust_version) return std::nullopt;
  return package::parse_release(*p.rust_version);
}

// The packages reached from `start` through the edges `follow` takes, `start`
// not included unless a cycle leads back to it.
template <class Follow>
std::vector<bool> reached(const package::Metadata& m, const std::vector<size_t>& start, Follow&& follow) {
  std::vector<bool> seen(m.packages.size(), false);
  std::vector<size_t> todo = start;
  // Starts are marked before the walk, so a cycle back to one does not queue it again, and
  // dev-dependencies passed as starts count with their own rust-version.
  for (size_t k : start) seen[k] = true;
  while (!todo.empty()) {
    const size_t at = todo.back();
    todo.pop_back();
    for (const package::Resolved& edge : m.packages[at].resolved) {
      if (!follow(edge) || seen[edge.package]) continue;
      seen[edge.package] = true;
      todo.push_back(edge.package);
    }
  }
  return seen;
}

bool builds_with(const package::Resolved& e) { return e.normal || e.build; }

// The highest rust-version among the packages `among` marks, but `package`.
struct Highest {
  std::optional<ReleaseNumber> release;
  size_t package = 0;
};

Highest highest(const package::Metadata& m, const std::vector<bool>& among, size_t except) {
  Highest out;
  for (size_t k = 0; k < among.size(); ++k) {
    if (!among[k] || k == except) continue;
    const std::optional<ReleaseNumber> r = rust_version(m.packages[k]);
    // The comparison is strict, so among equal versions the package with the lowest index is the
    // one named.
    if (r && (!out.release || *out.release < *r)) out = Highest{r, k};
  }
  return out;
}

std::string shown(ReleaseNumber r) { return std_string(to_string(r)); }

}  // namespace

Floor floor_of(const package::Metadata& m, size_t package, std::optional<ReleaseNumber> msrv) {
  const std::vector<bool> built = reached(m, {package}, builds_with);
  std::vector<size_t> dev;
  for (const package::Resolved& e : m.packages[package].resolved) {
    if (e.dev) dev.push_back(e.package);
  }
  // Only the package's own dev-dependencies are starts; below them the walk follows normal and
  // build edges, leaving out the dev-dependencies of dependencies.
  const std::vector<bool> tested = reached(m, dev, builds_with);
  std::vector<bool> all = built;
  for (size_t k = 0; k < all.size(); ++k) all[k] = all[k] || tested[k];

  Floor f{CAIRNMARK_MINIMUM, Source::Minimum, "", false, rust_version(m.packages[package]), std::nullopt};
  const Highest needed = highest(m, all, package);
  if (f.own) {
    f.release = *f.own;
    f.source = Source::Own;
  }
  if (needed.release && (!f.own || *f.own < *needed.release)) {
    f.release = *needed.release;
    f.source = Source::Dependency;
    f.by = m.packages[needed.package].name;
    // The tests are the cause only when the build dependencies alone need less: 1.85 through a
    // dev-dependency against 1.70 for builds gives true, 1.85 on both sides gives false.
    const Highest for_builds = highest(m, built, package);
    f.by_tests = !for_builds.release || for_builds.release < needed.release;
  }
  if (f.release < CAIRNMARK_MINIMUM) {
    f.release = CAIRNMARK_MINIMUM;
    f.source = Source::Minimum;
  }
  if (msrv && f.release < *msrv) {
    // The floor before the raise is saved first, as describe prints both numbers.
    f.needs = f.release;
    f.release = *msrv;
    f.source = Source::Msrv;
  }
  return f;
}

std::string describe(const std::string& name, const Floor& f) {
  const std::string who = "`" + name + "`";
  const std::string own = f.own ? "its own is " + shown(*f.own) : "it declares none";
  switch (f.source) {
    case Source::Own:
      return "";
    case Source::Dependency:
      return who + " builds from " + shown(f.release) + ", the rust-version of `" + f.by + "`, which " +
             (f.by_tests ? "its tests depend on" : "it depends on") + " (" + own + ")";
    case Source::Minimum:
      if (f.own) {
        return who + " builds from " + shown(f.release) + ", the oldest compiler cairnmark supports (its rust-version " +
               shown(*f.own) + " is older)";
      }
      return who + " declares no rust-version, nor does anything it depends on: it counts from " + shown(f.release) +
             ", the oldest compiler cairnmark supports";
    case Source::Msrv:
      return "--msrv " + shown(f.release) + " raises the floor of " + who + " from " + shown(f.needs.value_or(f.release));
  }
  return "";
}

}  // namespace cairnmark::floors
