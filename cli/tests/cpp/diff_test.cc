// The unified diff of fix --dry-run: hunks with three lines of context, an
// edit over many lines showing only those that change, no newline at the end.
#include "output/diff.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fix/fix.hpp"
#include "fix_util.hpp"

namespace cairnmark {
namespace {

TEST(Diff, UnifiedDiff) {
  const std::string text = "a\nb\nc\nd\n#[cairnmark::since(1.50)]\nfn e() {}\nf\ng\nh\ni\nj\nk\nl\nm\n"
                           "fn n() -> bool { cairnmark::cfg!(before(1.0)) }\n";
  Result<std::vector<fix::Edit>, fix::Refusal> edits = fix::plan(text, FLOOR);
  ASSERT_TRUE(edits.ok());
  EXPECT_EQ(fix::diff("src/lib.rs", text, edits.value()),
            "--- a/src/lib.rs\n+++ b/src/lib.rs\n"
            "@@ -2,7 +2,6 @@\n b\n c\n d\n-#[cairnmark::since(1.50)]\n fn e() {}\n f\n g\n"
            "@@ -12,4 +11,4 @@\n k\n l\n m\n-fn n() -> bool { cairnmark::cfg!(before(1.0)) }\n+fn n() -> bool { false }\n");
  EXPECT_EQ(fix::diff("x.rs", "fn a() {}", {}), "");
  // An edit over ten lines of which two change: the hunk holds those two.
  const std::string attr =
      "#[cairnmark::attr(\n    any(\n        before(1.60),\n        since(1.70),\n        nightly,\n    ),\n"
      "    inline,\n    must_use,\n    allow(dead_code),\n    doc = \"x\",\n)]\nfn f() {}\n";
  const size_t from = attr.find("any("), to = attr.find("    doc");
  std::string rewritten = attr.substr(from, to - from);
  rewritten.replace(rewritten.find("        before(1.60),\n"), 22, "");
  rewritten.replace(rewritten.find("must_use"), 8, "must_use = \"why\"");
  EXPECT_EQ(fix::diff("x.rs", attr, {fix::Edit{from, to, rewritten}}),
            "--- a/x.rs\n+++ b/x.rs\n@@ -1,11 +1,10 @@\n #[cairnmark::attr(\n     any(\n-        before(1.60),\n"
            "         since(1.70),\n         nightly,\n     ),\n     inline,\n-    must_use,\n+    must_use = \"why\",\n"
            "     allow(dead_code),\n     doc = \"x\",\n )]\n");
  // Through fix: only the line of the part that goes.
  Result<std::vector<fix::Edit>, fix::Refusal> planned = fix::plan(attr, FLOOR);
  ASSERT_TRUE(planned.ok());
  EXPECT_EQ(fix::diff("x.rs", attr, planned.value()),
            "--- a/x.rs\n+++ b/x.rs\n@@ -1,6 +1,5 @@\n #[cairnmark::attr(\n     any(\n-        before(1.60),\n"
            "         since(1.70),\n         nightly,\n     ),\n");
  EXPECT_EQ(fix::diff("x.rs", "x", {fix::Edit{0, 1, "y"}}),
            "--- a/x.rs\n+++ b/x.rs\n@@ -1,1 +1,1 @@\n-x\n\\ No newline at end of file\n+y\n\\ No newline at end of file\n");
}

}  // namespace
}  // namespace cairnmark
