// Which installed rustup toolchain a name of the matrix stands for.
#include "verbs/fix_check.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cairnmark::maintain {
namespace {

TEST(FixCheck, InstalledAs) {
  const std::vector<std::string> installed = {"stable-x86_64-unknown-linux-gnu", "nightly-x86_64-unknown-linux-gnu",
                                              "nightly-2024-01-01-x86_64-unknown-linux-gnu", "1.63.0-x86_64-unknown-linux-gnu",
                                              "1.70"};
  struct Case {
    const char* wanted;
    const char* as;
  };
  const std::vector<Case> cases = {
      {"stable", "stable-x86_64-unknown-linux-gnu"},
      {"nightly", "nightly-x86_64-unknown-linux-gnu"},  // not the dated one
      {"nightly-2024-01-01", "nightly-2024-01-01-x86_64-unknown-linux-gnu"},
      {"nightly-2024-01-02", ""},
      {"1.63.0", "1.63.0-x86_64-unknown-linux-gnu"},
      {"1.63", ""},  // 1.63.0's name goes on with a digit: another release's name
      {"1.70", "1.70"},
      {"beta", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(installed_as(c.wanted, installed), c.as) << c.wanted;
  EXPECT_EQ(installed_as("nightly", {"nightly-2024-01-01-x86_64-unknown-linux-gnu"}), "");
}

}  // namespace
}  // namespace cairnmark::maintain
