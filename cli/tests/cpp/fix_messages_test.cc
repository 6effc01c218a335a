// The compiler's messages read from what `cargo check --message-format=json`
// prints, the messages an edit brings in, and the uses whose edits a
// message is about.
#include "verbs/fix_messages.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace cairnmark::fix_driver {
namespace {

// One compiler message as Cargo prints it, in one line.
std::string line(const std::string& level, const std::string& code, const std::string& text, const std::string& file,
                 int at) {
  const std::string code_json = code.empty() ? "null" : "{\"code\":\"" + code + "\",\"explanation\":null}";
  const std::string spans =
      file.empty() ? "[]"
                   : "[{\"file_name\":\"other.rs\",\"byte_start\":10,\"byte_end\":12,\"line_start\":1,"
                         "\"is_primary\":false},{\"file_name\":\"" + file +
                         "\",\"byte_start\":3,\"byte_end\":7,\"line_start\":" + std::to_string(at) +
                         ",\"is_primary\":true},{\"file_name\":\"cut.rs\",\"byte_start\":5,\"is_primary\":false}]";
  return "{\"reason\":\"compiler-message\",\"package_id\":\"path+file:///w/p#0.1.0\",\"manifest_path\":\"/w/p/"
         "Cargo.toml\",\"target\":{\"kind\":[\"lib\"]},\"message\":{\"rendered\":\"" +
         level + ": " + text + "\\n\",\"children\":[],\"code\":" + code_json + ",\"level\":\"" + level +
         "\",\"message\":\"" + text + "\",\"spans\":" + spans + "}}\n";
}

TEST(FixMessages, ReadsTheCompilersMessagesAndNothingElse) {
  const std::string out =
      "{\"reason\":\"compiler-artifact\",\"package_id\":\"x\",\"fresh\":true}\n" +
      line("warning", "unused_imports", "unused import: `since`", "src/lib.rs", 1) +
      "not JSON at all\n" +
      "{\"reason\":\"compiler-message\",\"message\": {\"level\":\"error\", \"message\":\"cut" +  // cut short
      "\n" + line("error", "E0425", "cannot find function `g\\u00e9` in this scope \\ud83d\\ude00", "src/a.rs", 12) +
      line("warning", "", "2 warnings emitted", "", 0) + line("error", "", "aborting due to 1 previous error", "", 0) +
      line("error", "", "linking failed", "", 0) + "{\"reason\":\"build-finished\",\"success\":false}";
  const std::vector<Message> read = read_messages(out);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].level, "warning");
  EXPECT_EQ(read[0].code, "unused_imports");
  EXPECT_EQ(read[0].text, "unused import: `since`");
  EXPECT_EQ(read[0].file, "src/lib.rs");  // the primary span's, not the first
  EXPECT_EQ(read[0].line, 1u);
  EXPECT_EQ(read[0].rendered, "warning: unused import: `since`\n");
  EXPECT_EQ(read[0].package, "path+file:///w/p#0.1.0");
  // Every span with its bytes, primary or not; one without its end is none.
  ASSERT_EQ(read[0].places.size(), 2u);
  EXPECT_EQ(read[0].places[0].file, "other.rs");
  EXPECT_EQ(read[0].places[0].begin, 10u);
  EXPECT_EQ(read[0].places[0].end, 12u);
  EXPECT_FALSE(read[0].places[0].primary);
  EXPECT_EQ(read[0].places[1].file, "src/lib.rs");
  EXPECT_EQ(read[0].places[1].begin, 3u);
  EXPECT_EQ(read[0].places[1].end, 7u);
  EXPECT_TRUE(read[0].places[1].primary);
  EXPECT_EQ(read[1].text, "cannot find function `g\xc3\xa9` in this scope \xf0\x9f\x98\x80");
  EXPECT_EQ(read[1].line, 12u);
  EXPECT_EQ(read[2].text, "linking failed");  // an error without a place still counts
}

TEST(FixMessages, NewMessagesAreThoseNotThereAsOftenBefore) {
  const std::string before = line("warning", "dead_code", "function `a` is never used", "src/lib.rs", 10) +
                             line("warning", "dead_code", "function `a` is never used", "src/lib.rs", 10);
  // The same warnings three lines up (the edits removed lines above them),
  // and one more of them, and one of a new kind.
  const std::string after = line("warning", "dead_code", "function `a` is never used", "src/lib.rs", 7) +
                            line("warning", "dead_code", "function `a` is never used", "src/lib.rs", 7) +
                            line("warning", "dead_code", "function `a` is never used", "src/lib.rs", 9) +
                            line("warning", "unreachable_patterns", "unreachable pattern", "src/lib.rs", 4);
  const std::vector<Message> b = read_messages(before);
  const std::vector<Message> a = read_messages(after);
  const std::vector<const Message*> fresh = new_messages(b, a);
  ASSERT_EQ(fresh.size(), 2u);
  EXPECT_EQ(fresh[0]->line, 9u);
  EXPECT_EQ(fresh[1]->code, "unreachable_patterns");
  EXPECT_TRUE(new_messages(a, b).empty());  // fewer is no fault
  // The same message in another file is another message.
  const std::vector<Message> elsewhere =
      read_messages(line("warning", "dead_code", "function `a` is never used", "src/b.rs", 10));
  EXPECT_EQ(new_messages(b, elsewhere).size(), 1u);
}

// Of several messages of one key, those new are those in new places: a
// message at the place an old one moved to is that one.
TEST(FixMessages, NewMessagesOfAKeyAreThoseInNewPlaces) {
  const auto message = [](const char* text, size_t begin) {
    Message m;
    m.level = "warning";
    m.code = "clippy::let_and_return";
    m.text = text;
    m.file = "src/lib.rs";
    m.places = {Place{"src/lib.rs", begin, begin + 1, true}, Place{"src/lib.rs", 0, 1, false}};
    return m;
  };
  const std::vector<Message> before = {message("returning a let", 100)};
  // The old one moved up 40 bytes (at 60), and a new one above it (at 20).
  const std::vector<Message> after = {message("returning a let", 20), message("returning a let", 60)};
  const Moved up = [](const Place& p) -> std::optional<Place> {
    return Place{p.file, p.begin - 40, p.end - 40, p.primary};
  };
  struct Case {
    const char* name;
    Moved moved;
    size_t begin;  // of the new one's primary place
  };
  const Case cases[] = {
      {"by place", up, 20},
      // Without places, or where the edits changed the old one's bytes: by order.
      {"by order", {}, 60},
      {"old place changed", [](const Place&) -> std::optional<Place> { return std::nullopt; }, 60},
      // A place that matches no message of the key: by order too.
      {"no message there", [](const Place& p) -> std::optional<Place> { return Place{p.file, 7, 8, true}; }, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<const Message*> fresh = new_messages(before, after, c.moved);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0]->places[0].begin, c.begin);
  }
  // A message of another key at that place is not the old one: that is new.
  std::vector<Message> other = after;
  other[1].code = "dead_code";
  const std::vector<const Message*> fresh = new_messages(before, other, up);
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(fresh[0]->code, "dead_code");
}

// The text of each extent, for tables that name places by their text.
std::vector<std::string> texts(const std::string& text, const std::vector<Extent>& extents) {
  std::vector<std::string> out;
  for (const auto& [b, e] : extents) out.push_back(text.substr(b, e - b));
  return out;
}

TEST(FixMessages, ItemsAMessageMayBeAbout) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      // From its first attribute or doc comment, and from the start of its
      // line; to the end of its body.
      {"attributes and qualifiers", "  /// doc\n  #[inline] pub(crate) const unsafe fn f() -> u8 { 1 }\nstruct S;",
       {"  /// doc\n  #[inline] pub(crate) const unsafe fn f() -> u8 { 1 }"}},
      {"not the start of its line", "struct S; fn f() {}", {"fn f() {}"}},
      {"extern ABI", "pub extern \"C\" fn f() {}", {"pub extern \"C\" fn f() {}"}},
      // Nested: an impl's and a trait's items, a function in a function.
      {"impl items", "impl S {\n    fn a(&self) {}\n    const K: u8 = 1;\n}",
       {"    fn a(&self) {}", "    const K: u8 = 1;"}},
      {"trait items", "trait T { fn t(&self); }", {"fn t(&self);"}},
      {"nested", "fn outer() {\n    fn inner() {}\n}", {"fn outer() {\n    fn inner() {}\n}", "    fn inner() {}"}},
      {"consts and statics", "const A: u8 = { 1 };\nconst _: () = ();\nstatic mut M: u8 = 2;\nstatic N: &str = \"a;b\";",
       {"const A: u8 = { 1 };", "const _: () = ();", "static mut M: u8 = 2;", "static N: &str = \"a;b\";"}},
      // No item where the keywords name a type, a lifetime or a parameter.
      {"types and parameters",
       "fn p(f: fn(u8) -> u8, s: &'static str, q: *const u8) {}\nstruct G<const N: usize>;\ntype F = extern \"C\" fn();",
       {"fn p(f: fn(u8) -> u8, s: &'static str, q: *const u8) {}"}},
      {"const fn is a function", "const fn c() {}", {"const fn c() {}"}},
      {"not Rust", "fn f() { \"open }", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Extent> items = items_of(c.text, 2021);
    EXPECT_EQ(texts(c.text, items), c.items);
  }
}

// A file as fix wrote it: the fold of `x || cfg!(..)`, of an `if` that
// returns, of a format argument, and an attribute's line removed before
// `kept`; the uses are numbered in that order, three more stand for other
// edits in the same items, and an import's edit has none.
const std::string WRITTEN =
    "use cairnmark::since;\n"
    "fn f(x: bool) -> bool {\n    true\n}\n"
    "fn g() -> i32 {\n    return 1;\n    2\n}\n"
    "fn outer() {\n    fn inner(y: u8) {}\n    fn deep(w: u8) -> u8 { 7 }\n    println!(\"{0}\", true);\n    let _ = false;\n}\n"
    "pub fn kept() {}\n"
    "pub fn alone(z: u8) {}\n";

// Where `needle` is in WRITTEN (its `nth` place), as [begin, end).
Extent at(const char* needle, size_t nth = 0) {
  size_t b = WRITTEN.find(needle);
  for (size_t k = 0; k < nth && b != std::string::npos; ++k) b = WRITTEN.find(needle, b + 1);
  EXPECT_NE(b, std::string::npos) << needle;
  return {b, b + std::string(needle).size()};
}

TEST(FixMessages, TheUsesWhoseEditsAMessageIsAbout) {
  WrittenFile file;
  const size_t removed = at("pub fn kept").first;
  file.changes = {
      {at("use cairnmark::since;\n").first, at("use cairnmark::since;\n").second, {}},
      {at("true").first, at("true").second, {0}},
      {at("i32").first, at("i32").second, {5}},
      {at("return 1;").first, at("return 1;").second, {1}},
      {at("true", 1).first, at("true", 1).second, {2}},
      {at("false").first, at("false").second, {4}},
      {at("7").first, at("7").second, {6}},
      {removed, removed, {3}},
  };
  file.items = items_of(WRITTEN, 2021);
  struct Case {
    const char* name;
    std::vector<std::pair<Extent, bool>> places;  // in the written file; primary or not
    std::set<size_t> uses;
  };
  const Case cases[] = {
      // By span: only the edits it overlaps or touches, not all of its item's.
      {"on the edit", {{at("true", 1), true}}, {2}},
      {"a secondary span on it", {{at("2\n"), true}, {at("return 1"), false}}, {1}},
      {"touching its end", {{{at("true", 1).second, at("true", 1).second + 2}, true}}, {2}},
      {"touching its start", {{{at("_ = ").first, at("false").first}, true}}, {4}},
      {"touching a removal", {{{removed - 2, removed}, true}}, {3}},
      // No span on an edit: the edits of the innermost item around it that has any.
      {"its item's edits", {{at("x: bool"), true}}, {0}},
      {"an outer item's edits", {{at("y: u8"), true}}, {2, 4, 6}},
      {"the innermost item's", {{at("w: u8"), true}}, {6}},
      {"the primary alone", {{at("2\n"), true}}, {1, 5}},
      {"no item with an edit", {{at("z: u8"), true}}, {}},
      {"an edit without uses", {{at("since;"), true}}, {}},
  };
  const auto file_of = [](const std::string& name) -> std::optional<size_t> {
    if (name == "src/lib.rs") return 0;
    return std::nullopt;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Message m;
    for (const auto& [extent, primary] : c.places) m.places.push_back(Place{"src/lib.rs", extent.first, extent.second, primary});
    std::set<UseAt> expected;
    for (size_t u : c.uses) expected.emplace(0, u);
    EXPECT_EQ(uses_behind(m, {file}, file_of), expected);
    // The same places in a file fix did not write are about no use.
    for (Place& p : m.places) p.file = "src/other.rs";
    EXPECT_TRUE(uses_behind(m, {file}, file_of).empty());
  }
}

}  // namespace
}  // namespace cairnmark::fix_driver
