// The package facts' small readers: editions (and what the lexer takes in
// each), the names the manifest gives cairnmark, and its rust-version.
#include "workspace/package.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.hpp"
#include "text_host.hpp"

namespace cairnmark {
namespace {

TEST(Package, Editions) {
  EXPECT_EQ(package::parse_edition("2015"), package::Edition::E2015);
  EXPECT_EQ(package::parse_edition("2018"), package::Edition::E2018);
  EXPECT_EQ(package::parse_edition("2021"), package::Edition::E2021);
  EXPECT_EQ(package::parse_edition("2024"), package::Edition::E2024);
  EXPECT_EQ(package::parse_edition("2027"), package::Edition::E2024);
  // The lexer: reserved prefixes and C strings only from 2021 on.
  for (const char* text : {"m!(foo#bar)", "m!(k\"x\")", "m!(c\"x\")"}) {
    SCOPED_TRACE(text);
    text_host::LexOptions old;
    old.edition = 2018;
    text_host::Source s2018(text);
    EXPECT_TRUE(s2018.parse(old).ok());
  }
  text_host::Source s2021("m!(foo#bar)");
  EXPECT_FALSE(s2021.parse().ok());
  text_host::LexOptions old;
  old.edition = 2018;
  text_host::Source c2018("c\"x\"");
  EXPECT_EQ(text_host::to_string(c2018.parse(old).value()), "c \"x\"");
}

TEST(Package, CrateNamesFromTheManifest) {
  package::Package p;
  p.dependencies = {{"serde", ""}, {"cairnmark", "cm-x"}, {"cairnmark", ""}, {"other", "cairnmark2"}};
  EXPECT_EQ(package::crate_names(p), (std::vector<std::string>{"cairnmark", "cm_x"}));
}

TEST(Package, ReleasesOfManifests) {
  EXPECT_EQ(to_string(*package::parse_release("1.63")), "1.63");
  EXPECT_EQ(to_string(*package::parse_release("1.63.2")), "1.63.2");
  for (const char* bad : {"", "1", "1.", "1.63.", "1.63.0.1", "2.0", "1.x", "1.65536", " 1.63"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(package::parse_release(bad).has_value());
  }
}

}  // namespace
}  // namespace cairnmark
