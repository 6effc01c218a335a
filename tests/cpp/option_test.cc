// The optional value: empty and full, copies that are independent, and an
// owned value released exactly once whatever is assigned over it.
#include "option.hpp"

#include <gtest/gtest.h>

#include <string>

#include "test_util.hpp"

namespace cairnmark {
namespace {

TEST(Option, HoldsAValueOrNone) {
  Option<std::string> empty;
  Option<std::string> also_empty = none;
  Option<std::string> full = std::string("a value long enough for the heap");
  EXPECT_FALSE(empty);
  EXPECT_FALSE(also_empty.has_value());
  ASSERT_TRUE(full);
  EXPECT_EQ(full->size(), 32u);
  EXPECT_EQ(*full, "a value long enough for the heap");
  EXPECT_EQ(empty.value_or("fallback"), "fallback");
  EXPECT_EQ(full.value_or("fallback"), "a value long enough for the heap");
  EXPECT_TRUE(empty == none);
  EXPECT_TRUE(full != none);
  EXPECT_TRUE(empty == also_empty);
  EXPECT_FALSE(full == empty);
  EXPECT_TRUE(full == std::string("a value long enough for the heap"));
}

TEST(Option, CopiesAndAssignmentsAreIndependent) {
  Option<std::string> a = std::string("first");
  Option<std::string> b = a;
  *b = "second";
  EXPECT_EQ(*a, "first");
  EXPECT_EQ(*b, "second");
  a = b;  // full over full
  EXPECT_EQ(*a, "second");
  a = none;  // none over full
  EXPECT_FALSE(a);
  a = std::move(b);  // full over none
  EXPECT_EQ(*a, "second");
  const Option<std::string>& same = a;
  a = same;  // assigning an Option to itself keeps its value
  EXPECT_EQ(*a, "second");
}

using test_util::Counted;

TEST(Option, ReleasesTheValueOnce) {
  {
    Option<Counted> a = Counted();
    Option<Counted> b = a;
    EXPECT_EQ(Counted::live, 2);
    a = b;
    EXPECT_EQ(Counted::live, 2);
    a.reset();
    EXPECT_EQ(Counted::live, 1);
    a.reset();
    EXPECT_EQ(Counted::live, 1);
    b = none;
    EXPECT_EQ(Counted::live, 0);
    a = Counted();
  }
  EXPECT_EQ(Counted::live, 0);
}

}  // namespace
}  // namespace cairnmark
