// The parts of the command-line tool beside the uses: names followed across
// a package (renames, re-exports, macro_use), uses under cfg_attr and inside
// macro_rules!, the module tree's files, positions and cut source lines in
// reports, GitHub workflow commands, and the package facts' small readers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "verbs/matrix_run.hpp"
#include "workspace/modules.hpp"
#include "workspace/package.hpp"
#include "output/report.hpp"
#include "test_util.hpp"
#include "text_host.hpp"
#include "scan/uses.hpp"

namespace cairnmark {
namespace {

// The package's names from the declarations in `files`, with `crates` the
// names the manifest gives.
uses::Names names_of(const std::vector<std::string>& files, const std::vector<std::string>& crates) {
  std::vector<uses::Declaration> all;
  for (const std::string& text : files) {
    text_host::Source source(text);
    const TokenStream tokens = test_util::lex(source);
    for (uses::Declaration& d : uses::declarations(tokens)) all.push_back(std::move(d));
  }
  return uses::names(crates, all);
}

// Each use in `text` under `names`, as "macro selector [cfg_attr]".
std::vector<std::string> found(const std::string& text, const uses::Names& names) {
  text_host::Source source(text);
  const TokenStream tokens = test_util::lex(source);
  std::vector<std::string> out;
  for (const uses::Use& use : uses::find(tokens, names).uses) {
    const uses::Reading r = uses::read(use);
    std::string shown = use.macro + " " + r.text;
    if (!use.cfg_attr.empty()) shown += " [" + use.cfg_attr + "]";
    if (r.not_evaluated) shown += " (not evaluated)";
    out.push_back(shown);
  }
  return out;
}

TEST(Tool, NamesAcrossThePackage) {
  struct Case {
    std::vector<std::string> elsewhere;  // other files of the package
    std::vector<std::string> crates;     // from the manifest
    const char* text;
    std::vector<std::string> uses;
  };
  const Case cases[] = {
      // A renamed dependency, by path and `::path`.
      {{}, {"cairnmark", "cm"}, "#[cm::since(1.70)] fn f() {} #[::cm::nightly] fn g() {}",
       {"since since(1.70)", "nightly nightly"}},
      // Without the rename, `cm` is some other crate.
      {{}, {"cairnmark"}, "#[cm::since(1.70)] fn f() {}", {}},
      // #[macro_use] extern crate brings every macro, cfg! included.
      {{"#[macro_use] extern crate cairnmark;"}, {"cairnmark"}, "#[before(1.0)] fn f() { cfg!(stable); }",
       {"before before(1.0)", "cfg stable"}},
      // A plain extern crate brings none.
      {{"extern crate cairnmark;"}, {"cairnmark"}, "#[before(1.0)] fn f() {}", {}},
      // Re-exports, reached by crate::, self:: and super:: paths and by use.
      {{"pub use ::cairnmark as cm; pub use cairnmark::since as from;"}, {"cairnmark"},
       "use crate::util::cm; #[cm::beta] fn a() {} #[crate::util::cm::stable] fn b() {} "
       "#[super::from(1.5)] fn c() {} #[self::util::from(1.6)] fn d() {}",
       {"beta beta", "stable stable", "since since(1.5)", "since since(1.6)"}},
      // A re-export of a re-export.
      {{"pub use crate::a::cm as again;", "pub use cairnmark as cm;"}, {"cairnmark"},
       "#[again::since(1.1)] fn f() {}", {"since since(1.1)"}},
      // An imported cfg stays in its scope; elsewhere cfg! is the standard one.
      {{"use cairnmark::cfg;"}, {"cairnmark"}, "fn f() { cfg!(unix); }", {}},
      // A name bound to something else in the file hides the package's.
      {{"use cairnmark::since as from;"}, {"cairnmark"}, "use other::from; #[from(1.0)] fn f() {}", {}},
      // Paths into another crate's modules are not followed.
      {{}, {"cairnmark"}, "#[other::cairnmark::since(1.0)] fn f() {}", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(found(c.text, names_of(c.elsewhere, c.crates)), c.uses);
  }
}

TEST(Tool, CfgAttrAndMacroRules) {
  const uses::Names names{{"cairnmark"}, {}};
  struct Case {
    const char* text;
    std::vector<std::string> uses;
  };
  const Case cases[] = {
      {"#[cfg_attr(unix, cairnmark::since(1.70))] fn f() {}", {"since since(1.70) [unix]"}},
      {"#[cfg_attr(unix, inline, cairnmark::before(1.2), cairnmark::beta)] fn f() {}",
       {"before before(1.2) [unix]", "beta beta [unix]"}},
      {"#[cfg_attr(a, cfg_attr(b, cairnmark::nightly))] fn f() {}", {"nightly nightly [all(a, b)]"}},
      {"#[cfg_attr(unix)] fn f() {}", {}},
      {"macro_rules! m { ($v:tt) => { #[cairnmark::since($v)] fn f() {} } }", {"since since($v) (not evaluated)"}},
      {"macro_rules! m { ($x:tt) => { cairnmark::cfg!(any($x, stable)) } }", {"cfg any($x, stable) (not evaluated)"}},
      {"macro_rules! m { ($a:meta) => { #[cairnmark::attr(since(1.5), $a)] fn f() {} } }",
       {"attr since(1.5)"}},
      {"macro_rules! m { () => { #[cairnmark::since(1.5)] fn f() {} } }", {"since since(1.5)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(found(c.text, names), c.uses);
  }
}

TEST(Tool, ModuleFiles) {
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

TEST(Tool, PositionsAsRustcCountsThem) {
  const std::string text = "\xEF\xBB\xBF" "ab\n\xC3\xA9x\r\nlast";
  const report::Lines lines(text);
  struct Case {
    size_t offset;
    size_t line, column;
  };
  // Asked out of order too: the cursor along a line must not carry over.
  const Case cases[] = {{3, 1, 1}, {4, 1, 2}, {8, 2, 2}, {6, 2, 1}, {11, 3, 1}, {15, 3, 5}, {99, 3, 5}, {5, 1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    const report::Position at = lines.position(c.offset);
    EXPECT_EQ(at.line, c.line);
    EXPECT_EQ(at.column, c.column);
  }
}

TEST(Tool, LongLinesAreCutAroundThePlace) {
  const std::string use = "#[cairnmark::since(1.70)]";
  const std::string text = std::string(500, 'a') + use + std::string(500, 'b');
  const report::Lines lines(text);
  const std::string out =
      report::render(report::Diagnostic{"warning", "h", "f.rs", &lines, 500, 500 + use.size(), "", true, ""});
  const size_t source = out.find("1 | ...");
  ASSERT_NE(source, std::string::npos) << out;
  const std::string line = out.substr(source, out.find('\n', source) - source);
  EXPECT_LE(line.size(), report::MAX_SHOWN_WIDTH + 4);
  EXPECT_EQ(line.substr(line.size() - 3), "...");
  const size_t carets_at = out.find('^');
  const size_t carets_line = out.rfind('\n', carets_at) + 1;
  EXPECT_EQ(line.substr(carets_at - carets_line, use.size()), use);
  EXPECT_EQ(out.substr(carets_at, use.size() + 1), std::string(use.size(), '^') + "\n");
  // A short line is shown whole.
  const report::Lines short_lines(use);
  EXPECT_NE(report::render(report::Diagnostic{"note", "h", "f.rs", &short_lines, 0, 3, "", true, ""})
                .find("1 | " + use + "\n"),
            std::string::npos);
}

TEST(Tool, GithubCommandsAreEscaped) {
  EXPECT_EQ(report::github_command("warning", "src/a,b.rs", report::Position{3, 4}, "t: x", "50% a\nb"),
            "::warning file=src/a%2Cb.rs,line=3,col=4,title=t%3A x::50%25 a%0Ab\n");
}

TEST(Tool, Editions) {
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

TEST(Tool, CrateNamesFromTheManifest) {
  package::Package p;
  p.dependencies = {{"serde", ""}, {"cairnmark", "cm-x"}, {"cairnmark", ""}, {"other", "cairnmark2"}};
  EXPECT_EQ(package::crate_names(p), (std::vector<std::string>{"cairnmark", "cm_x"}));
}

TEST(Tool, CommandsEchoedAsAShellReadsThem) {
  struct Case {
    std::vector<std::string> words;
    const char* shown;
  };
  const Case cases[] = {
      {{"cargo", "+1.63.0", "check", "--features=a,b", "-p", "x_y/z:1@2%"}, "cargo +1.63.0 check --features=a,b -p x_y/z:1@2%"},
      {{"echo", "", "two words", "it's"}, "echo '' 'two words' 'it'\\''s'"},
      {{"echo", ";", "|", "&", "$HOME", "`x`", "a\\b", "*", "?", "[a]", "~", "#", "!", "{a,b}", "(", "<", "\"", "a\nb"},
       "echo ';' '|' '&' '$HOME' '`x`' 'a\\b' '*' '?' '[a]' '~' '#' '!' '{a,b}' '(' '<' '\"' 'a\nb'"},
      // `NAME=value` first is an assignment to a shell; later, an argument.
      {{"A=1", "env", "B=2"}, "'A=1' env B=2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(matrix_run::shell_words(c.words), c.shown);
  }
}

}  // namespace
}  // namespace cairnmark
