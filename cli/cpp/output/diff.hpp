// fix --dry-run's output: a file's edits as a unified diff that `git apply`
// takes.
#pragma once

#include <string>
#include <vector>

#include "fix/fix.hpp"

namespace cairnmark::fix {

// The unified diff (`--- a/<name>`, `+++ b/<name>`, hunks with three lines of
// context) from `text` to the result of `edits`; empty for no edits.
std::string diff(const std::string& name, const std::string& text, const std::vector<Edit>& edits);

}  // namespace cairnmark::fix
