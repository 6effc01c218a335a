// The CI matrix of packages: their supported compilers (each package's
// floor and later, every channel) cut into classes on which every use's
// selector gives the same answer and the same packages can be built, a
// toolchain for each class by a name rustup installs (releases.hpp), and the
// fewest of those that build every configuration of every package (cover).
//
// A class takes `stable`, `beta` or `nightly` when today's compiler of that
// channel is in it, else its oldest stable release that exists (`1.63.0`,
// where code breaks first), else its newest nightly at least
// releases::NIGHTLY_UNCERTAIN_DAYS from each end where the model's release
// changes (`nightly-2023-12-31`), else the beta of its oldest release that
// has an installable name. A class none of these reaches gets no toolchain,
// and says why.
#pragma once

#include <string>
#include <vector>

#include "date.hpp"
#include "expr.hpp"
#include "range.hpp"
#include "version.hpp"

namespace cairnmark::matrix {

enum class Pick {
  Toolchain,      // `name` is a toolchain rustup installs
  DevOnly,        // only dev builds are in the class
  Unreleased,     // only compilers not released by today
  NoSuchRelease,  // its stable releases were never released (1.63.1)
  NoBetaName,     // only past betas, none with a name known to install
  TooShort,       // only nightlies too near a change of release to name one surely
};

// A use's selector, and the package (an index into the floors) it is in.
struct Selector {
  const Expr* expr;
  size_t package;
};

struct Class {
  std::vector<bool> answers;  // each selector's answer, in the order given; false where not built
  std::vector<bool> builds;   // for each package: whether the class's compilers meet its floor
  Pick pick;
  std::string name;           // the toolchain, for Pick::Toolchain
  bool not_yet_known = false; // `name` is a point release newer than the list of releases
  Version version;            // the compiler `name` stands for (else one of the class)
  std::string compilers;      // the class in words: "stable and beta 1.63 to 1.69, ..."
};

// The classes of `selectors` over the packages whose floors (rust-versions)
// are `floors`, as of `today`: those with a toolchain first, in the order
// stable releases, stable, beta, nightlies, nightly, past betas; then the
// rest. A compiler counts for a selector only if it meets its package's floor.
std::vector<Class> classes(const std::vector<Selector>& selectors, const std::vector<ReleaseNumber>& floors,
                           Date today);

// The toolchains a CI runs: the fewest classes with a toolchain (indices into
// `classes`, in their order) such that every configuration of every package
// that some class with a toolchain builds is built by one of them. A
// package's configuration is the answers of its own selectors, so one
// toolchain serves several packages at once. The cover is exact (a search
// that takes the uncovered configuration with the fewest toolchains first,
// bounded by the best cover found so far, greedy to start) up to a budget of
// steps, then the best found: near-minimal on inputs that large.
std::vector<size_t> cover(const std::vector<Class>& classes, const std::vector<Selector>& selectors, size_t packages);

// Whether class `c` has a configuration (a package and the answers of its
// selectors) that none of the classes `chosen` builds.
bool has_uncovered(const std::vector<Class>& classes, const std::vector<Selector>& selectors, size_t packages,
                   const std::vector<size_t>& chosen, size_t c);

// The same for one package whose floor is `floor`.
std::vector<Class> classes(const std::vector<const Expr*>& selectors, ReleaseNumber floor, Date today);

}  // namespace cairnmark::matrix
