// What the tests of fix's modules share: the floor they fix from, and the
// check that a text is fixed as expected and then left alone.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fix/fix.hpp"

namespace cairnmark {

inline constexpr ReleaseNumber FLOOR{63, 0};

// `text` as fix leaves it is `fixed`, and a second run finds nothing to do.
inline void expect_fixed(const std::string& text, const std::string& fixed) {
  Result<std::vector<fix::Edit>, fix::Refusal> edits = fix::plan(text, FLOOR);
  ASSERT_TRUE(edits.ok()) << edits.error().message;
  const std::string once = fix::apply(text, edits.value());
  EXPECT_EQ(once, fixed);
  Result<std::vector<fix::Edit>, fix::Refusal> again = fix::plan(once, FLOOR);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again.value().empty()) << fix::apply(once, again.value());
}

}  // namespace cairnmark
