// The CI matrix of a package: its supported compilers (release `floor` and
// later, every channel) cut into classes on which every use's selector gives
// the same answer, and one toolchain per class, named as rustup installs it.
//
// A class takes `stable`, `beta` or `nightly` when today's compiler of that
// channel is in it (today's releases from the six-week model), else its
// oldest released stable (`1.63.0`, where code breaks first), else its newest
// nightly (`nightly-2023-12-31`), else the beta of its oldest release
// (`1.63.0-beta`). A class that no released compiler reaches gets none.
#pragma once

#include <string>
#include <vector>

#include "date.hpp"
#include "expr.hpp"
#include "range.hpp"
#include "version.hpp"

namespace cairnmark::matrix {

enum class Pick {
  Toolchain,  // `name` is a toolchain rustup installs
  DevOnly,    // only dev builds are in the class
  Unreleased, // only compilers not released by today
};

struct Class {
  std::vector<bool> answers;  // each selector's answer, in the order given
  Pick pick;
  std::string name;           // the toolchain, for Pick::Toolchain
  Version version;            // the compiler `name` stands for (else one of the class)
  std::string members;        // the class in words: "stable and beta 1.63 to 1.69, ..."
};

// The classes of `selectors` from `floor` on, as of `today`: those with a
// toolchain first, in the order stable releases, stable, beta, nightlies,
// nightly, past betas; then the rest.
std::vector<Class> classes(const std::vector<const Expr*>& selectors, ReleaseNumber floor, Date today);

// Today's stable release by the six-week model: the newest 1.X.0 released
// on or before `today`.
uint16_t stable_minor(Date today);

}  // namespace cairnmark::matrix
