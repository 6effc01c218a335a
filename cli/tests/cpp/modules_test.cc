// The module tree: the files a module declaration, `#[path]` or `include!`
// loads, from the file that holds it.
#include "workspace/modules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.hpp"
#include "text_host.hpp"

namespace cairnmark {
namespace {

TEST(Modules, ModuleFiles) {
  struct Case {
    const char* file;
    bool mod_rs;
    const char* text;
    std::vector<std::string> loads;
  };
  const Case cases[] = {
      {"src/lib.rs", true, "mod a; pub mod b; pub(crate) mod c {}", {"src/a.rs", "src/a/mod.rs", "src/b.rs", "src/b/mod.rs"}},
      {"src/a.rs", false, "mod x;", {"src/a/x.rs", "src/a/x/mod.rs"}},
      {"src/a/mod.rs", true, "mod x;", {"src/a/x.rs", "src/a/x/mod.rs"}},
      {"src/lib.rs", true, "mod outer { mod inner; }", {"src/outer/inner.rs", "src/outer/inner/mod.rs"}},
      {"src/lib.rs", true, "#[path = \"../gen/out.rs\"] mod generated;", {"gen/out.rs"}},
      {"src/lib.rs", true, "#[cfg(test)] #[path = \"t.rs\"] pub mod tests;", {"src/t.rs"}},
      {"src/lib.rs", true, "fn f() { mod local {} } struct mod_like;", {}},
      // A file an `include!` of a literal path reads, from anywhere in the file.
      {"src/lib.rs", true, "include!(\"../gen/table.rs\"); fn f() { include!(r\"part.rs\") }",
       {"gen/table.rs", "src/part.rs"}},
      {"src/a/b.rs", false, "mod m { include!(\"c.rs\"); } const S: &str = include_str!(\"d.rs\");",
       {"src/a/c.rs"}},
      {"src/lib.rs", true, "#[path = \"../../shared/far.rs\"] pub mod far;", {"../shared/far.rs"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    text_host::Source source(c.text);
    std::vector<std::string> loads;
    for (const modules::Declared& d : modules::declared(test_util::lex(source))) {
      for (const std::string& f : modules::candidates(c.file, c.mod_rs, d)) loads.push_back(f);
    }
    EXPECT_EQ(loads, c.loads);
  }
}

}  // namespace
}  // namespace cairnmark
