// The growable array: growth that keeps values, inserts in place, copies that
// are independent, and owned values released exactly once.
#include "vec.hpp"

#include <gtest/gtest.h>

#include <string>

#include "test_util.hpp"

namespace cairnmark {
namespace {

// The comma after every value, the last included, keeps an empty string visible and makes an empty
// vector give "".
std::string joined(const Vec<std::string>& v) {
  std::string out;
  for (const std::string& s : v) out += s + ",";
  return out;
}

TEST(Vec, GrowthKeepsEveryValueInOrder) {
  Vec<std::string> v;
  std::string expected;
  for (int i = 0; i < 100; ++i) {
    // Long enough that a value moved badly during growth shows up as garbage.
    v.push_back(std::string(20, static_cast<char>('a' + i % 26)));
    expected += std::string(20, static_cast<char>('a' + i % 26)) + ",";
  }
  EXPECT_EQ(v.size(), 100u);
  EXPECT_EQ(joined(v), expected);
}

// `v[0]` refers into the vector's own storage, which growth replaces. push_back must therefore
// copy or move the value out before the old storage goes.
TEST(Vec, PushingOwnElementSurvivesGrowth) {
  Vec<std::string> v{"first element, long enough to live on the heap"};
  for (int i = 0; i < 10; ++i) v.push_back(v[0]);
  for (const std::string& s : v) EXPECT_EQ(s, "first element, long enough to live on the heap");
  v.push_back(v.back());
  // One initial value, ten pushed in the loop and one from back() make 12.
  EXPECT_EQ(v.size(), 12u);
}

TEST(Vec, InsertPutsValueBeforeIndex) {
  struct Case {
    size_t index;
    const char* expected;
  };
  // Index 3 equals the size, so that insert appends.
  const Case cases[] = {
      {0, "x,a,b,c,"},
      {1, "a,x,b,c,"},
      {2, "a,b,x,c,"},
      {3, "a,b,c,x,"},
  };
  for (const Case& c : cases) {
    Vec<std::string> v{"a", "b", "c"};
    v.insert(c.index, "x");
    EXPECT_EQ(joined(v), c.expected) << "index " << c.index;
  }
  Vec<std::string> empty;
  empty.insert(0, "only");
  EXPECT_EQ(joined(empty), "only,");
}

TEST(Vec, CopiesAndMovesAreIndependent) {
  Vec<std::string> a{"one", "two"};
  Vec<std::string> b = a;
  // Both a longer copy and an overwritten element are tried, since shared storage could hide one
  // of them.
  b.push_back("three");
  b[0] = "uno";
  EXPECT_EQ(joined(a), "one,two,");
  EXPECT_EQ(joined(b), "uno,two,three,");

  Vec<std::string> c = std::move(b);
  EXPECT_TRUE(b.empty());  // NOLINT(bugprone-use-after-move): a moved-from Vec is empty
  EXPECT_EQ(joined(c), "uno,two,three,");
  // Assigning two values over three must drop the surplus one.
  c = a;
  EXPECT_EQ(joined(c), "one,two,");
  c.pop_back();
  c.pop_back();
  EXPECT_TRUE(c.empty());
  c.push_back("again");
  EXPECT_EQ(joined(c), "again,");
}

using test_util::Counted;

// Temporaries are gone by the end of each statement, so the count covers just what the vectors
// hold: 37 pushed plus 1 inserted is 38, a pop leaves 37, and a copy doubles that to 74.
TEST(Vec, ReleasesEachValueOnce) {
  {
    Vec<Counted> v;
    for (int i = 0; i < 37; ++i) v.push_back(Counted());
    v.insert(5, Counted());
    EXPECT_EQ(Counted::live, 38);
    v.pop_back();
    EXPECT_EQ(Counted::live, 37);
    Vec<Counted> copy = v;
    EXPECT_EQ(Counted::live, 74);
    copy.clear();
    EXPECT_EQ(Counted::live, 37);
  }
  // Both vectors are destroyed by now, including the cleared copy. A value leaked or released
  // twice would leave the count off zero.
  EXPECT_EQ(Counted::live, 0);
}

}  // namespace
}  // namespace cairnmark
