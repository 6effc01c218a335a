// fix on a package of several files, in one process: an import that, once
// the edits are made, only child files reaching it by a glob of `super` (or
// `crate`) use moves into those files, whatever the layout that loads them;
// one something else still needs stays.
#include "verbs/fix_driver.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fix_util.hpp"
#include "os/platform.hpp"
#include "output/report.hpp"
#include "scan/analysis.hpp"
#include "scan/uses.hpp"
#include "text_host.hpp"

namespace cairnmark::fix_driver {
namespace {

namespace fs = std::filesystem;

// One file of the package: its path in it, its text, and its text after fix
// (nullptr: left as it is).
struct File {
  const char* path;
  const char* text;
  const char* fixed;
};

// A package written under a fresh directory, removed with it, and its
// files read as fix reads them (the uses found under the names each file
// gives cairnmark).
class Package {
 public:
  explicit Package(const std::vector<File>& files) {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    dir_ = fs::temp_directory_path() / ("cairnmark-fix-driver-" + std::to_string(stamp));
    for (const File& f : files) write(f.path, f.text);
  }
  ~Package() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;

  // fix on the files as they are now, writing them without the compiler's
  // checks; its output.
  cli::Output fix(const std::vector<File>& files) {
    read_.clear();
    FixRequest r;
    r.root = platform::utf8(dir_);
    r.label = "rust-version 1.63";
    r.allow_dirty = true;
    r.check = false;
    for (const File& f : files) {
      auto read = std::make_unique<Read>(text_of(f.path));
      FixFile file;
      file.path = f.path;
      file.full_path = platform::utf8(dir_ / f.path);
      file.source = &read->source;
      file.tokens = nullptr;
      file.lines = &read->lines;
      file.edition = 2021;
      file.uses = read->uses.refs;
      file.floor = FLOOR;
      file.crate_name = "cairnmark";
      file.package = platform::utf8(dir_ / "Cargo.toml");
      file.relative = f.path;
      file.root = file.relative == "src/lib.rs";
      file.mod_rs = file.root || analysis::is_mod_rs(file.relative);
      r.files.push_back(std::move(file));
      read_.push_back(std::move(read));
    }
    return fix_driver::fix(r);
  }

  std::string text_of(const std::string& path) const {
    std::ifstream in(dir_ / path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  struct Read {
    explicit Read(std::string text) : source(std::move(text)), lines(source.text()) {
      Result<TokenStream, text_host::LexError> lexed = source.parse();
      if (lexed.ok()) tokens = lexed.take();
      found = uses::find(tokens, uses::names({"cairnmark"}, uses::declarations(tokens)));
      uses = fix::read_uses(found);
    }
    text_host::Source source;
    report::Lines lines;
    TokenStream tokens;
    uses::Found found;
    fix::ReadUses uses;
  };

  void write(const std::string& path, const std::string& text) const {
    fs::create_directories((dir_ / path).parent_path());
    std::ofstream(dir_ / path, std::ios::binary) << text;
  }

  fs::path dir_;
  std::vector<std::unique_ptr<Read>> read_;
};

// Each package fixed: every file as expected, with exit status 0, and a
// second run changes nothing.
void expect_package_fixed(const std::vector<File>& files) {
  Package package(files);
  const cli::Output first = package.fix(files);
  EXPECT_EQ(first.status, cli::EXIT_OK) << first.err;
  for (const File& f : files) {
    EXPECT_EQ(package.text_of(f.path), f.fixed != nullptr ? f.fixed : f.text) << f.path;
  }
  const cli::Output second = package.fix(files);
  EXPECT_EQ(second.status, cli::EXIT_OK) << second.err;
  EXPECT_NE(second.out.find("fix: 0 files changed"), std::string::npos) << second.out;
}

// The root as the common layout has it: `before` used by an item that
// never holds, `since` used by the tests alone; and the root once fixed,
// `since` gone from it.
constexpr const char* ROOT = "use cairnmark::{before, since};\n#[before(1.60)]\npub fn old() {}\npub fn new() {}\n"
                             "#[cfg(test)]\nmod tests;\n";
constexpr const char* ROOT_FIXED = "pub fn new() {}\n#[cfg(test)]\nmod tests;\n";
constexpr const char* TESTS = "use super::*;\n#[since(1.70)]\n#[test]\nfn t() { new(); }\n";
constexpr const char* TESTS_FIXED = "use cairnmark::since;\nuse super::*;\n#[since(1.70)]\n#[test]\nfn t() { new(); }\n";

TEST(FixDriver, AnImportOnlyChildFilesUseMovesIntoThem) {
  const std::vector<std::vector<File>> packages = {
      // `mod tests;` under `#[cfg(test)]`, as `tests.rs` and as `tests/mod.rs`
      // (its glob indented: the import takes its indentation).
      {{"src/lib.rs", ROOT, ROOT_FIXED}, {"src/tests.rs", TESTS, TESTS_FIXED}},
      {{"src/lib.rs", ROOT, ROOT_FIXED},
       {"src/tests/mod.rs", "  use super::*;\n  #[since(1.70)]\n  fn t() { new(); }\n",
        "  use cairnmark::since;\n  use super::*;\n  #[since(1.70)]\n  fn t() { new(); }\n"}},
      // Without `#[cfg(test)]`, and by `#[path]`.
      {{"src/lib.rs", "use cairnmark::{before, since};\n#[before(1.60)]\nfn old() {}\npub fn new() {}\npub mod tests;\n",
        "pub fn new() {}\npub mod tests;\n"},
       {"src/tests.rs", TESTS, TESTS_FIXED}},
      {{"src/lib.rs",
        "use cairnmark::{before, since};\n#[before(1.60)]\nfn old() {}\npub fn new() {}\n#[path = \"checks.rs\"]\nmod t;\n",
        "pub fn new() {}\n#[path = \"checks.rs\"]\nmod t;\n"},
       {"src/checks.rs", TESTS, TESTS_FIXED}},
      // A child that imports the name itself gets no second import.
      {{"src/lib.rs", ROOT, ROOT_FIXED},
       {"src/tests.rs", "use cairnmark::since;\nuse super::*;\n#[since(1.70)]\nfn t() { new(); }\n", nullptr}},
      // Two children: both get it.
      {{"src/lib.rs", "use cairnmark::{before, since};\n#[before(1.60)]\nfn old() {}\npub fn new() {}\nmod more;\nmod tests;\n",
        "pub fn new() {}\nmod more;\nmod tests;\n"},
       {"src/more.rs", "use super::*; #[since(1.71)] fn u() { new(); }\n",
        "use cairnmark::since;\nuse super::*; #[since(1.71)] fn u() { new(); }\n"},
       {"src/tests.rs", TESTS, TESTS_FIXED}},
      // Renamed, under a path of its own; and a glob of the crate, which a
      // child holding one of its own does not take twice.
      {{"src/lib.rs", "use ::cairnmark::{before, since as s};\n#[before(1.60)]\nfn old() {}\npub fn new() {}\nmod tests;\n",
        "pub fn new() {}\nmod tests;\n"},
       {"src/tests.rs", "use super::*;\n#[s(1.70)]\nfn t() { new(); }\n",
        "use ::cairnmark::since as s;\nuse super::*;\n#[s(1.70)]\nfn t() { new(); }\n"}},
      {{"src/lib.rs", "use cairnmark::*;\n#[before(1.60)]\nfn old() {}\npub fn new() {}\nmod more;\nmod tests;\n",
        "pub fn new() {}\nmod more;\nmod tests;\n"},
       {"src/more.rs", "use cairnmark::*;\nuse super::*;\n#[since(1.70)]\nfn u() { new(); }\n", nullptr},
       {"src/tests.rs", TESTS, "use cairnmark::*;\nuse super::*;\n#[since(1.70)]\n#[test]\nfn t() { new(); }\n"}},
      // A child that uses no macro takes nothing; the import the root no
      // longer uses goes.
      {{"src/lib.rs", "use cairnmark::since;\n#[since(1.50)]\nfn a() {}\npub fn new() {}\nmod tests;\n",
        "fn a() {}\npub fn new() {}\nmod tests;\n"},
       {"src/tests.rs", "use super::*;\nfn t() { new(); }\n", nullptr}},
      // The import in a file that is no root, whose child sits below it;
      // in an inline module, whose child sits in its directory; `use
      // crate::*;` under the root.
      {{"src/a.rs", "use cairnmark::{before, since};\n#[before(1.60)]\nfn old() {}\npub fn new() {}\nmod tests;\n",
        "pub fn new() {}\nmod tests;\n"},
       {"src/a/tests.rs", TESTS, TESTS_FIXED},
       {"src/lib.rs", "mod a;\n", nullptr}},
      {{"src/inner/tests.rs", TESTS, TESTS_FIXED},
       {"src/lib.rs",
        "mod inner {\n    use cairnmark::{before, since};\n    #[before(1.60)]\n    fn old() {}\n    pub fn new() {}\n"
        "    mod tests;\n}\n",
        "mod inner {\n    pub fn new() {}\n    mod tests;\n}\n"}},
      {{"src/lib.rs", ROOT, ROOT_FIXED},
       {"src/tests.rs", "use crate::*;\n#[since(1.70)]\nfn t() { new(); }\n",
        "use cairnmark::since;\nuse crate::*;\n#[since(1.70)]\nfn t() { new(); }\n"}},
  };
  for (const std::vector<File>& files : packages) {
    SCOPED_TRACE(files[0].text);
    expect_package_fixed(files);
  }
}

TEST(FixDriver, AnImportSomethingElseNeedsStays) {
  constexpr const char* ROOT_KEEPS = "use cairnmark::since;\npub fn new() {}\n#[cfg(test)]\nmod tests;\n";
  const std::vector<std::vector<File>> packages = {
      // The child names it by a path of `super` too, or one of its own
      // modules reaches it through the child's names.
      {{"src/lib.rs", ROOT, ROOT_KEEPS},
       {"src/tests.rs", "use super::*;\n#[since(1.70)]\nfn t() { new(); }\n#[super::since(1.70)]\nfn u() {}\n", nullptr}},
      {{"src/lib.rs", ROOT, ROOT_KEEPS},
       {"src/tests.rs",
        "use super::*;\n#[since(1.70)]\nfn t() { new(); }\nmod m {\n    use super::*;\n    #[since(1.70)]\n    fn u() {}\n}\n",
        nullptr}},
      // Another file that is no child of it imports it by its path.
      {{"src/lib.rs", ROOT, ROOT_KEEPS},
       {"src/other.rs", "use crate::since;\n#[since(1.70)]\nfn o() {}\n", nullptr},
       {"src/tests.rs", TESTS, nullptr}},
      // The child reaches the root's import through an inline module's glob:
      // it moves into no module of the root's, and stays.
      {{"src/inner/tests.rs", TESTS, nullptr},
       {"src/lib.rs",
        "use cairnmark::{before, since};\n#[before(1.60)]\nfn old() {}\npub fn new() {}\nmod inner {\n    use super::*;\n"
        "    mod tests;\n}\n",
        "use cairnmark::since;\npub fn new() {}\nmod inner {\n    use super::*;\n    mod tests;\n}\n"}},
      // `use crate::*;` in a file below one that is no root reaches the
      // root, not that file's import.
      {{"src/a.rs", "use cairnmark::{before, since};\n#[before(1.60)]\nfn old() {}\npub fn new() {}\nmod tests;\n",
        "use cairnmark::since;\npub fn new() {}\nmod tests;\n"},
       {"src/a/tests.rs", "use crate::*;\n#[since(1.70)]\nfn t() { a::new(); }\n", nullptr},
       {"src/lib.rs", "mod a;\n", nullptr}},
      // A child whose glob brings in nothing else it names would be left
      // with an unused glob: it takes none (here the child is built
      // always, and so uses the import where it is). `'static` and `*const`
      // name no item.
      {{"src/lib.rs",
        "use cairnmark::{before, since};\n#[before(1.60)]\nfn old() {}\npub fn new() -> &'static str { \"\" }\n"
        "pub static P: *const u8 = 0 as *const u8;\nmod child;\n",
        "use cairnmark::since;\npub fn new() -> &'static str { \"\" }\npub static P: *const u8 = 0 as *const u8;\n"
        "mod child;\n"},
       {"src/child.rs", "use super::*;\n#[since(1.70)]\npub fn later() -> &'static str { \"\" }\nfn u8() {}\n", nullptr}},
  };
  for (const std::vector<File>& files : packages) {
    SCOPED_TRACE(files[0].text);
    expect_package_fixed(files);
  }
}

// A child left alone (its error refuses it) takes no import, so the root,
// planned again without it, keeps its own.
TEST(FixDriver, AChildLeftAloneTakesNoImport) {
  const std::vector<File> files = {
      {"src/lib.rs", ROOT, nullptr},
      {"src/tests.rs", "use super::*;\n#[since(1.70)]\nfn t() { new(); }\n#[cairnmark::since(nonsense)]\nfn u() {}\n",
       nullptr},
  };
  Package package(files);
  const cli::Output out = package.fix(files);
  EXPECT_EQ(out.status, cli::EXIT_FAILED);
  EXPECT_NE(out.err.find("src/tests.rs"), std::string::npos) << out.err;
  EXPECT_EQ(package.text_of("src/lib.rs"), "use cairnmark::since;\npub fn new() {}\n#[cfg(test)]\nmod tests;\n");
  EXPECT_EQ(package.text_of("src/tests.rs"), files[1].text);
}

}  // namespace
}  // namespace cairnmark::fix_driver
