// The imports fix prunes: a name another module still reaches (its name, a
// path led by `super`) stays, and one only modules with `use super::*` still
// use moves into them.
#include "fix/imports.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fix/fix.hpp"
#include "fix_util.hpp"
#include "scan/uses.hpp"
#include "text_host.hpp"

namespace cairnmark {
namespace {

// An imported name stays while another module still reaches it through
// this one's names by its name or a path led by `super`; one its own module
// no longer uses, that only modules reaching it by a glob of `super` (or
// `crate`) use, moves into them. The uses found with the names the file's
// imports give, as for a package.
TEST(Imports, NamesOtherModulesReach) {
  struct Case {
    const char* text;
    const char* fixed;
  };
  const Case cases[] = {
      {"use cairnmark::{since, before};\n#[before(1.60)]\nfn a() {}\n#[since(1.50)]\nfn b() {}\n"
       "#[cfg(test)]\nmod tests {\n    use super::*;\n    #[since(1.90)]\n    #[before(1.90)]\n    #[test]\n    fn t() {}\n}\n",
       "fn b() {}\n"
       "#[cfg(test)]\nmod tests {\n    use cairnmark::{since, before};\n    use super::*;\n    #[since(1.90)]\n    #[before(1.90)]\n    #[test]\n    fn t() {}\n}\n"},
      {"use cairnmark::since;\n#[since(1.50)]\nfn a() {}\nmod m { use crate::*; #[since(1.90)] fn b() {} }\n",
       "fn a() {}\nmod m { use cairnmark::since; use crate::*; #[since(1.90)] fn b() {} }\n"},
      {"use cairnmark::since;\n#[since(1.50)]\nfn a() {}\nmod m { use super::since as s; #[s(1.90)] fn b() {} }\n",
       "use cairnmark::since;\nfn a() {}\nmod m { use super::since as s; #[s(1.90)] fn b() {} }\n"},
      {"use cairnmark::since;\n#[since(1.50)]\nfn a() {}\nmod m { #[super::since(1.90)] fn b() {} }\n",
       "use cairnmark::since;\nfn a() {}\nmod m { #[super::since(1.90)] fn b() {} }\n"},
      // Only the tests use `since` once fix is done: it moves to them, or
      // every build without the tests would warn of an unused import.
      {"use cairnmark::{before, since};\n#[before(1.60)]\nfn a() {}\n#[cfg(test)]\nmod tests {\n    use super::*;\n"
       "    #[since(1.70)]\n    #[test]\n    fn t() {}\n}\n",
       "#[cfg(test)]\nmod tests {\n    use cairnmark::since;\n    use super::*;\n    #[since(1.70)]\n    #[test]\n    fn t() {}\n}\n"},
      // Renamed, and under a path of its own: moved as written.
      {"use ::cairnmark::{since as s, before};\n#[before(1.60)]\nfn a() {}\nmod m {\n  use super::*;\n  #[s(1.70)] fn b() {}\n}\n",
       "mod m {\n  use ::cairnmark::since as s;\n  use super::*;\n  #[s(1.70)] fn b() {}\n}\n"},
      // Still used where it is, or by a module that names it: it stays.
      {"use cairnmark::{before, since};\n#[before(1.60)]\nfn a() {}\n#[since(1.70)]\nfn c() {}\n"
       "mod tests { use super::*; #[since(1.70)] fn t() {} }\n",
       "use cairnmark::since;\n#[since(1.70)]\nfn c() {}\nmod tests { use super::*; #[since(1.70)] fn t() {} }\n"},
      {"use cairnmark::{before, since};\n#[before(1.60)]\nfn a() {}\nmod m { use super::*; #[since(1.70)] fn t() {} }\n"
       "mod n { #[super::since(1.70)] fn u() {} }\n",
       "use cairnmark::since;\nmod m { use super::*; #[since(1.70)] fn t() {} }\nmod n { #[super::since(1.70)] fn u() {} }\n"},
      // A module that imports the name itself gets no second import.
      {"use cairnmark::{before, since};\n#[before(1.60)]\nfn a() {}\nmod m { use super::*; use cairnmark::since; #[since(1.70)] fn t() {} }\n",
       "mod m { use super::*; use cairnmark::since; #[since(1.70)] fn t() {} }\n"},
      // ... but not when the other module's use goes too.
      {"use cairnmark::{since, before};\n#[before(1.60)]\nfn a() {}\nmod m { use super::*; #[since(1.50)] fn b() {} }\n",
       "mod m { use super::*; fn b() {} }\n"},
      // A glob of the crate imports every macro: it goes when no use is
      // left, moves into the tests when only they use one, and stays while
      // its module uses one.
      {"use cairnmark::*;\n#[before(1.60)]\nfn a() {}\nfn b() {}\n", "fn b() {}\n"},
      {"use ::cairnmark::*;\n#[before(1.60)]\nfn a() {}\n#[cfg(test)]\nmod tests {\n    use super::*;\n"
       "    #[since(1.70)]\n    #[test]\n    fn t() {}\n}\n",
       "#[cfg(test)]\nmod tests {\n    use ::cairnmark::*;\n    use super::*;\n    #[since(1.70)]\n    #[test]\n    fn t() {}\n}\n"},
      {"use cairnmark::*;\n#[before(1.60)]\nfn a() {}\n#[since(1.70)]\nfn c() {}\nmod tests { use super::*; fn t() {} }\n",
       "use cairnmark::*;\n#[since(1.70)]\nfn c() {}\nmod tests { use super::*; fn t() {} }\n"},
      {"use cairnmark::*;\n#[before(1.60)]\nfn a() {}\nmod tests { use super::*; #[since(1.50)] fn t() {} }\n",
       "mod tests { use super::*; fn t() {} }\n"},
      // A module that imports each name it uses itself takes no glob.
      {"use cairnmark::*;\n#[before(1.60)]\nfn a() {}\nfn b() {}\nmod tests { use super::*; use cairnmark::since; "
       "#[since(1.70)] fn t() { b(); } }\n",
       "fn b() {}\nmod tests { use super::*; use cairnmark::since; #[since(1.70)] fn t() { b(); } }\n"},
      // `#[cfg(..)]` is the compiler's attribute, no use of an imported
      // `cfg`: the import goes with the call folded.
      {"use cairnmark::cfg;\npub fn f() -> bool { cfg!(since(1.50)) }\n#[cfg(test)]\nmod tests {\n    use super::*;\n"
       "    #[test]\n    fn t() { assert!(f()); }\n}\n",
       "pub fn f() -> bool { true }\n#[cfg(test)]\nmod tests {\n    use super::*;\n"
       "    #[test]\n    fn t() { assert!(f()); }\n}\n"},
      // A glob of no path at all (`use *;`, `use ::{*};`) imports nothing
      // of cairnmark, and stays as written.
      {"use *;\nuse cairnmark::since;\n#[since(1.50)]\nfn a() {}\n", "use *;\nfn a() {}\n"},
      {"use ::{*};\nuse cairnmark::since;\n#[since(1.50)]\nfn a() {}\n", "use ::{*};\nfn a() {}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    text_host::Source source(c.text);
    Result<TokenStream, text_host::LexError> tokens = source.parse();
    ASSERT_TRUE(tokens.ok());
    const uses::Names names = uses::names({"cairnmark"}, uses::declarations(tokens.value()));
    const uses::Found found = uses::find(tokens.value(), names);
    const fix::ReadUses read = fix::read_uses(found);
    const std::vector<fix::UseRef>& refs = read.refs;
    Result<std::vector<fix::Edit>, fix::Refusal> edits = fix::plan(source, &tokens.value(), 2021, refs, FLOOR);
    ASSERT_TRUE(edits.ok()) << edits.error().message;
    EXPECT_EQ(fix::apply(c.text, edits.value()), c.fixed);
  }
  // Names that another file's modules reach (shared_names of that file)
  // stay too: here `tests.rs`, `mod tests;` of this file, holds `use
  // super::*;` and a use of `since` that stays.
  const std::string child = "use super::*;\n#[since(1.90)]\n#[test]\nfn t() {}\n";
  text_host::Source child_source(child);
  Result<TokenStream, text_host::LexError> child_tokens = child_source.parse();
  ASSERT_TRUE(child_tokens.ok());
  const fix::SharedNames child_names = fix::shared_names(child_source, &child_tokens.value(), 2021, {}, FLOOR);
  EXPECT_EQ(child_names.before, (std::set<std::string>{"since", "test"}));
  EXPECT_EQ(child_names.after, child_names.before);
  const std::string root = "use cairnmark::{since, before};\n#[before(1.60)]\nfn a() {}\n#[since(1.50)]\nfn b() {}\n";
  text_host::Source root_source(root);
  Result<TokenStream, text_host::LexError> root_tokens = root_source.parse();
  ASSERT_TRUE(root_tokens.ok());
  const uses::Found found = uses::find(root_tokens.value());
  const fix::ReadUses read = fix::read_uses(found);
  const std::vector<fix::UseRef>& refs = read.refs;
  // Used there and kept; used there and gone with that file's edits; not used there.
  struct Shared {
    fix::SharedNames names;
    const char* fixed;
  };
  const Shared shared[] = {
      {{{"since"}, {"since"}}, "use cairnmark::since;\nfn b() {}\n"},
      {{{"since"}, {}}, "fn b() {}\n"},
      {{{}, {}}, "fn b() {}\n"},
  };
  for (const Shared& c : shared) {
    Result<std::vector<fix::Edit>, fix::Refusal> edits =
        fix::plan(root_source, &root_tokens.value(), 2021, refs, FLOOR, "cairnmark", c.names);
    ASSERT_TRUE(edits.ok());
    EXPECT_EQ(fix::apply(root, edits.value()), c.fixed);
  }
}

}  // namespace
}  // namespace cairnmark
