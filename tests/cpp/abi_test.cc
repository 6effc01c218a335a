// Tests of the C interface: decoding, encoding, the loader, failures.
#include "abi.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Builds records and text for the tests.
struct Builder {
  // The token tree is flat: a group's contents follow its record directly, and its `end` is the
  // index just past them.
  std::vector<cm_record> records;
  // One buffer serves all the records. They refer to it by offset and length, so it may move as it
  // grows: ident("fn") then ident("f") gives offsets 0 and 2.
  std::string text;
  // Starts at 1 because the tests read origin 0 as a token the library made itself.
  uint32_t next_handle = 1;

  size_t leaf(uint8_t kind, const std::string& t) {
    cm_record r{};
    r.kind = kind;
    // Span and origin share one handle, so a test can tell a returned host token (origin set) from
    // a new token that merely borrows its position (span set, origin 0).
    r.span = r.origin = next_handle++;
    r.text_offset = static_cast<uint32_t>(text.size());
    r.text_len = static_cast<uint32_t>(t.size());
    text += t;
    records.push_back(r);
    return records.size() - 1;
  }
  size_t ident(const std::string& t) { return leaf(CM_KIND_IDENT, t); }
  size_t literal(const std::string& t) { return leaf(CM_KIND_LITERAL, t); }
  size_t punct(char ch) {
    cm_record r{};
    r.kind = CM_KIND_PUNCT;
    r.ch = static_cast<uint32_t>(ch);
    // Spacing stays zero here; a test that needs a joint punct sets it on the record afterwards.
    r.span = r.origin = next_handle++;
    records.push_back(r);
    return records.size() - 1;
  }
  // Every open needs a matching close once the contents are appended, because `end` stays 0 until
  // then. The returned index, not a pointer, names the group, as the vector may move.
  size_t open(uint8_t delimiter) {
    cm_record r{};
    r.kind = CM_KIND_GROUP;
    r.delimiter = delimiter;
    r.span = r.origin = next_handle++;
    records.push_back(r);
    return records.size() - 1;
  }
  // With the group at index 1 and one token inside at index 2, `end` becomes 3. An empty group at
  // index 3 gets 4, its own index plus one.
  void close(size_t group) { records[group].end = static_cast<uint32_t>(records.size()); }
  // The view borrows both buffers, so the Builder must outlive it and must not be appended to
  // while it is in use.
  cm_tokens tokens() const { return cm_tokens{records.data(), records.size(), text.data(), text.size()}; }
};

// Hands out `item` as records; asked for its text, hands out `printed`, or
// fails as a loader that cannot print does when `printed` is unset.
struct Loader {
  Builder item;
  std::optional<std::string> printed;
  int calls = 0;
  int text_calls = 0;
  // Returned after the records are handed out, so a test can make a load fail even though its
  // output was filled in.
  int32_t status = CM_OK;
  // A static member, so that it can be passed as a plain C callback; the Loader itself travels
  // through `ctx`.
  static int32_t load(void* ctx, uint32_t handle, cm_tokens* out) {
    Loader& self = *static_cast<Loader*>(ctx);
    // One callback answers two requests: the CM_LOAD_TEXT bit in the handle asks for the item's
    // printed text instead of its records. With the bit masked off, the handle must be 1, the item
    // that the loading tests pass.
    if ((handle & CM_LOAD_TEXT) != 0) {
      ++self.text_calls;
      EXPECT_EQ(handle & ~CM_LOAD_TEXT, 1u);
      // This does not fail a scope expansion: the scope tests that leave `printed` unset still
      // expect CM_OK, with the item's records loaded.
      if (!self.printed) return CM_ERR_LOADER;
      *out = cm_tokens{nullptr, 0, self.printed->data(), self.printed->size()};
      return CM_OK;
    }
    ++self.calls;
    EXPECT_EQ(handle, 1u);
    *out = self.item.tokens();
    return self.status;
  }
};

// Owns what one expansion returns and frees it at the end of the test. It is passed by reference,
// since a copy would hand the same output to cairnmark_output_free twice.
struct Output {
  cm_output out{};
  ~Output() { cairnmark_output_free(&out); }
  // A null message must come with length 0, because the length is applied to the fallback literal
  // too.
  std::string message() const { return std::string(out.message ? out.message : "", out.message_len); }
  // Offsets in returned records count from the output's own text, not from the text of the
  // arguments or the item.
  std::string text(const cm_record& r) const { return std::string(out.tokens.text + r.text_offset, r.text_len); }
};

// Item 0 is passed by the tests that have no item. The token view lives just for this call, so the
// returned records are read through `o`.
int32_t expand(uint32_t id, const Builder& args, uint32_t item, Loader& loader, Output& o) {
  cm_tokens tokens = args.tokens();
  return cairnmark_expand(id, &tokens, item, &Loader::load, &loader, &o.out);
}

TEST(Abi, KeptItemIsOneSpliceAndIsNeverLoaded) {
  for (uint32_t id : {CM_MACRO_STABLE, CM_MACRO_SINCE, CM_MACRO_ANY}) {
    SCOPED_TRACE(id);
    Builder args;
    // Each macro gets an argument that holds for the compiler version under test: 1.0 is no later
    // than any 1.x release, and `stable` relies on a stable build.
    if (id == CM_MACRO_SINCE) args.literal("1.0");
    if (id == CM_MACRO_ANY) args.ident("stable");
    Loader loader;
    // The loader could supply an item, so the zero call count below shows that the library did not
    // ask for it.
    loader.item.ident("fn");
    Output o;
    ASSERT_EQ(expand(id, args, 1, loader, o), CM_OK) << o.message();
    ASSERT_EQ(o.out.tokens.len, 1u);
    EXPECT_EQ(o.out.tokens.records[0].kind, CM_KIND_SPLICE);
    EXPECT_EQ(o.out.tokens.records[0].origin, 1u);
    EXPECT_EQ(loader.calls, 0);
  }
}

TEST(Abi, DroppedItemIsEmpty) {
  Builder args;
  Loader loader;
  Output o;
  args.ident("stable");
  // `not(stable)` is false on a stable build, so the item goes without a splice and without being
  // loaded.
  ASSERT_EQ(expand(CM_MACRO_NOT, args, 1, loader, o), CM_OK);
  EXPECT_EQ(o.out.tokens.len, 0u);
  EXPECT_EQ(loader.calls, 0);
}

TEST(Abi, CfgAnswersWithNewRecordsAtTheCallSite) {
  Builder args;
  args.ident("since");
  size_t g = args.open(CM_DELIM_PARENTHESIS);
  args.literal("1.0");
  args.close(g);
  Loader loader;
  Output o;
  ASSERT_EQ(expand(CM_MACRO_CFG, args, 0, loader, o), CM_OK);
  // { use ::core::prelude::v1::cfg; cfg!(all()) }: the groups record where
  // their contents end, a `::` is a joint `:` then an alone one.
  struct Expected {
    uint32_t kind;
    const char* text;  // an identifier's text, a punct's character
    uint32_t end_or_spacing;  // a group's end, a punct's spacing
  };
  // The three groups sit at indexes 0, 17 and 19 and all end at 20, the total count: the outer
  // brace, the parentheses of `cfg!` and the empty ones of `all`.
  const Expected expected[] = {
      {CM_KIND_GROUP, "{", 20},  {CM_KIND_IDENT, "use", 0},
      {CM_KIND_PUNCT, ":", CM_SPACING_JOINT}, {CM_KIND_PUNCT, ":", CM_SPACING_ALONE},
      {CM_KIND_IDENT, "core", 0}, {CM_KIND_PUNCT, ":", CM_SPACING_JOINT},
      {CM_KIND_PUNCT, ":", CM_SPACING_ALONE}, {CM_KIND_IDENT, "prelude", 0},
      {CM_KIND_PUNCT, ":", CM_SPACING_JOINT}, {CM_KIND_PUNCT, ":", CM_SPACING_ALONE},
      {CM_KIND_IDENT, "v1", 0},  {CM_KIND_PUNCT, ":", CM_SPACING_JOINT},
      {CM_KIND_PUNCT, ":", CM_SPACING_ALONE}, {CM_KIND_IDENT, "cfg", 0},
      {CM_KIND_PUNCT, ";", CM_SPACING_ALONE}, {CM_KIND_IDENT, "cfg", 0},
      {CM_KIND_PUNCT, "!", CM_SPACING_ALONE}, {CM_KIND_GROUP, "(", 20},
      {CM_KIND_IDENT, "all", 0}, {CM_KIND_GROUP, "(", 20},
  };
  const size_t count = sizeof expected / sizeof expected[0];
  // Fatal on a mismatch, because the loop below indexes the returned records by the expected
  // count.
  ASSERT_EQ(o.out.tokens.len, count);
  const cm_record* r = o.out.tokens.records;
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    const Expected& e = expected[i];
    // Fatal too, as the kind decides how the remaining expected fields are read.
    ASSERT_EQ(r[i].kind, e.kind);
    if (e.kind == CM_KIND_IDENT) {
      EXPECT_EQ(o.text(r[i]), e.text);
    }
    if (e.kind == CM_KIND_PUNCT) {
      EXPECT_EQ(r[i].ch, static_cast<uint32_t>(e.text[0]));
      EXPECT_EQ(r[i].spacing, e.end_or_spacing);
    }
    if (e.kind == CM_KIND_GROUP) {
      EXPECT_EQ(r[i].delimiter, e.text[0] == '{' ? CM_DELIM_BRACE : CM_DELIM_PARENTHESIS);
      EXPECT_EQ(r[i].end, e.end_or_spacing);
    }
    // Origin 0 marks a token with no counterpart in the input, and span 0 places it at the call
    // site.
    EXPECT_EQ(r[i].origin, 0u);
    EXPECT_EQ(r[i].span, 0u);
  }
}

TEST(Abi, ConstInsertionLoadsTheItemAndReturnsOrigins) {
  Builder args;
  args.ident("stable");
  args.punct(',');
  size_t kw = args.ident("const");
  Loader loader;
  // Item handles start at 100 to stay apart from the argument handles 1 to 3. They run pub 100, fn
  // 101, f 102, the parentheses 103, the brace 104.
  loader.item.next_handle = 100;
  loader.item.ident("pub");
  loader.item.ident("fn");
  loader.item.ident("f");
  size_t p = loader.item.open(CM_DELIM_PARENTHESIS);
  loader.item.close(p);
  size_t b = loader.item.open(CM_DELIM_BRACE);
  // Nested contents give the body something to leave out: neither the bracket nor the literal may
  // appear among the six returned records.
  size_t inner = loader.item.open(CM_DELIM_BRACKET);
  loader.item.literal("1");
  loader.item.close(inner);
  loader.item.close(b);
  Output o;
  ASSERT_EQ(expand(CM_MACRO_ATTR, args, 1, loader, o), CM_OK) << o.message();
  EXPECT_EQ(loader.calls, 1);
  // pub const fn f () {}: const is new with the keyword's span, the rest are
  // the host's tokens, groups without contents.
  ASSERT_EQ(o.out.tokens.len, 6u);
  const cm_record* r = o.out.tokens.records;
  EXPECT_EQ(r[0].origin, 100u);
  EXPECT_EQ(r[1].origin, 0u);
  // The new `const` has no origin but points at the keyword in the arguments, handle 3.
  EXPECT_EQ(r[1].span, args.records[kw].span);
  EXPECT_EQ(o.text(r[1]), "const");
  EXPECT_EQ(r[2].origin, 101u);
  EXPECT_EQ(r[3].origin, 102u);
  EXPECT_EQ(r[4].kind, CM_KIND_GROUP);
  // An end one past its own index means a group without contents; its origin lets the host put
  // back the whole group.
  EXPECT_EQ(r[4].end, 5u);
  EXPECT_EQ(r[5].kind, CM_KIND_GROUP);
  EXPECT_EQ(r[5].origin, 104u);
  EXPECT_EQ(r[5].end, 6u);
}

// `const` at the very start of the item: the item comes back as the host's
// own stream, after the new `const`, so the compiler still reads each
// fragment in it as it did. Further in, the item's trees come back as the
// host's, an invisible group as one record without contents.
TEST(Abi, ConstInsertionKeepsTheHostsStreamAndGroups) {
  Builder args;
  args.ident("stable");
  args.punct(',');
  args.ident("const");

  Loader first;
  first.item.next_handle = 100;
  first.item.ident("fn");
  size_t ty = first.item.open(CM_DELIM_NONE);
  first.item.ident("u8");
  first.item.close(ty);
  Output o;
  ASSERT_EQ(expand(CM_MACRO_ATTR, args, 1, first, o), CM_OK) << o.message();
  // No token of the item precedes `const` here, so the result is the new keyword and one splice of
  // item 1, although the loader handed out three records.
  ASSERT_EQ(o.out.tokens.len, 2u);
  EXPECT_EQ(o.text(o.out.tokens.records[0]), "const");
  EXPECT_EQ(o.out.tokens.records[1].kind, CM_KIND_SPLICE);
  EXPECT_EQ(o.out.tokens.records[1].origin, 1u);

  // The invisible group around `pub` is 100, `fn` is 102 and the group around `u8` is 103. The
  // `const` must land after the first group, so the item can no longer come back as a single
  // splice.
  Loader later;
  later.item.next_handle = 100;
  size_t vis = later.item.open(CM_DELIM_NONE);
  later.item.ident("pub");
  later.item.close(vis);
  later.item.ident("fn");
  ty = later.item.open(CM_DELIM_NONE);
  later.item.ident("u8");
  later.item.close(ty);
  Output p;
  ASSERT_EQ(expand(CM_MACRO_ATTR, args, 1, later, p), CM_OK) << p.message();
  // «pub» const fn «u8»: both groups whole, with their origins.
  ASSERT_EQ(p.out.tokens.len, 4u);
  const cm_record* r = p.out.tokens.records;
  EXPECT_EQ(r[0].kind, CM_KIND_GROUP);
  EXPECT_EQ(r[0].delimiter, CM_DELIM_NONE);
  EXPECT_EQ(r[0].origin, 100u);
  EXPECT_EQ(r[0].end, 1u);
  EXPECT_EQ(p.text(r[1]), "const");
  EXPECT_EQ(r[2].origin, 102u);
  EXPECT_EQ(r[3].delimiter, CM_DELIM_NONE);
  EXPECT_EQ(r[3].origin, 103u);
  EXPECT_EQ(r[3].end, 4u);
}

TEST(Abi, AttrWrapsTheItemUnread) {
  Builder args;
  args.ident("stable");
  args.punct(',');
  args.ident("inline");
  Loader loader;
  Output o;
  ASSERT_EQ(expand(CM_MACRO_ATTR, args, 1, loader, o), CM_OK) << o.message();
  EXPECT_EQ(loader.calls, 0);
  // # [cfg_attr ( all ( ) , inline )] <item>
  const cm_tokens& t = o.out.tokens;
  // By index: `#` 0, bracket 1, `cfg_attr` 2, its parentheses 3, `all` 4, its empty parentheses 5,
  // comma 6, `inline` 7, splice 8. The bracket and the `cfg_attr` parentheses therefore both end
  // at 8, which leaves the splice outside the attribute.
  ASSERT_EQ(t.len, 9u);
  EXPECT_EQ(t.records[0].kind, CM_KIND_PUNCT);
  EXPECT_EQ(t.records[0].ch, uint32_t('#'));
  EXPECT_EQ(t.records[1].kind, CM_KIND_GROUP);
  EXPECT_EQ(t.records[1].delimiter, CM_DELIM_BRACKET);
  EXPECT_EQ(t.records[1].end, 8u);
  EXPECT_EQ(o.text(t.records[2]), "cfg_attr");
  EXPECT_EQ(t.records[3].end, 8u);
  EXPECT_EQ(o.text(t.records[4]), "all");
  EXPECT_EQ(t.records[5].end, 6u);
  // The attribute written by the user comes back as the host's own token, not as a copy.
  EXPECT_EQ(t.records[7].origin, args.records[2].origin);
  EXPECT_EQ(t.records[8].kind, CM_KIND_SPLICE);
  EXPECT_EQ(t.records[8].origin, 1u);
}

TEST(Abi, ErrorsAreOutput) {
  Builder args;
  args.ident("stable");
  args.ident("beta");
  Loader loader;
  Output o;
  // A mistake in the macro's arguments is not a failed call: the status is CM_OK and the tokens
  // carry a `compile_error` for the compiler to report.
  ASSERT_EQ(expand(CM_MACRO_CFG, args, 0, loader, o), CM_OK);
  ASSERT_EQ(o.out.tokens.len, 4u);
  EXPECT_EQ(o.text(o.out.tokens.records[0]), "compile_error");
  // The flag goes with text that is the bare message, without quotes around it.
  EXPECT_EQ(o.out.tokens.records[3].flags, CM_FLAG_STRING_VALUE);
  EXPECT_EQ(o.text(o.out.tokens.records[3]), "unexpected token");
  // The error points at `beta`, the first token after a complete selector.
  EXPECT_EQ(o.out.tokens.records[3].span, args.records[1].span);
}

// `f { # [ cairnmark :: NAME ( 1.0 ) ] x } { y }`, handles from 100 on.
void scoped_item(Builder& item, const char* name) {
  // The handles the tests below rely on: f 100, body 101, `#` 102, bracket 103, cairnmark 104, the
  // colons 105 and 106, NAME 107, its parentheses 108, the literal 109, x 110, the second brace
  // 111, y 112.
  item.next_handle = 100;
  item.ident("f");
  size_t body = item.open(CM_DELIM_BRACE);
  item.punct('#');
  size_t bracket = item.open(CM_DELIM_BRACKET);
  item.ident("cairnmark");
  item.punct(':');
  // Makes the colon just added joint, so that it and the next one read as `::`.
  item.records.back().spacing = CM_SPACING_JOINT;
  item.punct(':');
  item.ident(name);
  size_t args = item.open(CM_DELIM_PARENTHESIS);
  item.literal("1.0");
  // The argument group and the bracket finish together, so both get end 10, the index that `x`
  // takes next.
  item.close(args);
  item.close(bracket);
  item.ident("x");
  item.close(body);
  size_t other = item.open(CM_DELIM_BRACE);
  item.ident("y");
  item.close(other);
}

TEST(Abi, ScopeWithoutInnerSelectorsReturnsTheItemItself) {
  Builder args;
  Loader loader;
  scoped_item(loader.item, "unknown");
  Output o;
  ASSERT_EQ(expand(CM_MACRO_SCOPE, args, 1, loader, o), CM_OK) << o.message();
  EXPECT_EQ(loader.calls, 1);
  // `unknown` names no selector, so nothing is rewritten and the item returns as one splice, even
  // though its records were read.
  ASSERT_EQ(o.out.tokens.len, 1u);
  EXPECT_EQ(o.out.tokens.records[0].kind, CM_KIND_SPLICE);
  EXPECT_EQ(o.out.tokens.records[0].origin, 1u);
}

// Printed, an item without the word cairnmark, nor a selector keyword after
// `[` or `::`, has nothing to rewrite or reject: it goes back without its
// records being read. With either, they are read.
TEST(Abi, ScopeDecidesByTheItemsTextWhetherToReadIt) {
  struct Case {
    const char* printed;
    int record_loads;
  };
  // The check on the text is deliberately coarse: the word cairnmark counts even inside a string
  // literal, and spaces after `[` or `::` are skipped. Keywords must be whole words, however, so
  // `all_of`, `anyhow`, `sinceX` and `before1` do not cause a load.
  const Case cases[] = {
      {"f { # [unknown (1.0)] x } { y }", 0},
      {"", 0},
      {"f { # [cairnmark :: unknown (1.0)] x } { y }", 1},
      {"f { \"cairnmark\" }", 1},
      {"f { # [since (1.0)] x } { y }", 1},
      {"f { # [cm :: nightly] x } { y }", 1},
      {"f { # [ all] x } { y }", 1},
      {"f { a [all_of] :: anyhow :: sinceX x [before1] } { y }", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    Builder args;
    Loader loader;
    // The records are the same in each case and hold nothing to rewrite, so the output is one
    // splice throughout; just the number of loads depends on the printed text.
    scoped_item(loader.item, "unknown");
    loader.printed = c.printed;
    Output o;
    ASSERT_EQ(expand(CM_MACRO_SCOPE, args, 1, loader, o), CM_OK) << o.message();
    EXPECT_EQ(loader.text_calls, 1);
    EXPECT_EQ(loader.calls, c.record_loads);
    ASSERT_EQ(o.out.tokens.len, 1u);
    EXPECT_EQ(o.out.tokens.records[0].kind, CM_KIND_SPLICE);
  }
}

TEST(Abi, ScopeRebuildsOnlyTheGroupsAroundARewrite) {
  Builder args;
  Loader loader;
  scoped_item(loader.item, "since");
  Output o;
  ASSERT_EQ(expand(CM_MACRO_SCOPE, args, 1, loader, o), CM_OK) << o.message();
  // f {# [cfg (all ())] x} {y}: the body and the brackets are new groups at
  // their old spans, the rest the host's tokens, `{y}` without contents.
  const cm_tokens& t = o.out.tokens;
  // The path and its argument, records 4 to 9 of the item, give way to `cfg ( all ( ) )`. The
  // bracket, now at index 3, ends at 8, and the body at 1 ends at 9 because it also holds `x`.
  ASSERT_EQ(t.len, 10u);
  EXPECT_EQ(t.records[0].origin, 100u);
  EXPECT_EQ(t.records[1].origin, 0u);
  EXPECT_EQ(t.records[1].span, 101u);
  EXPECT_EQ(t.records[1].end, 9u);
  EXPECT_EQ(t.records[2].origin, 102u);  // #
  EXPECT_EQ(t.records[3].origin, 0u);
  EXPECT_EQ(t.records[3].span, 103u);
  EXPECT_EQ(t.records[3].end, 8u);
  EXPECT_EQ(o.text(t.records[4]), "cfg");
  // The new `cfg` takes the span of the bracket, 103, and not that of the path it replaces, 104.
  EXPECT_EQ(t.records[4].span, 103u);
  EXPECT_EQ(o.text(t.records[6]), "all");
  EXPECT_EQ(t.records[7].end, 8u);
  EXPECT_EQ(t.records[8].origin, 110u);  // x
  // No rewrite happens inside this group, so it keeps its origin and `y` is not repeated.
  EXPECT_EQ(t.records[9].origin, 111u);
  EXPECT_EQ(t.records[9].end, 10u);
}

TEST(Abi, LoaderFailureIsAStatus) {
  Builder args;
  args.ident("stable");
  args.punct(',');
  args.ident("const");
  Loader loader;
  // Stands for any status other than CM_OK. The `const` argument matters here, because that is the
  // case in which the attribute macro loads the item.
  loader.status = 7;
  Output o;
  // In contrast to a mistake in the arguments, this is reported through the status and message,
  // with no tokens.
  EXPECT_EQ(expand(CM_MACRO_ATTR, args, 1, loader, o), CM_ERR_LOADER);
  EXPECT_EQ(o.out.tokens.len, 0u);
  EXPECT_FALSE(o.message().empty());
}

TEST(Abi, MalformedInput) {
  struct Case { const char* name; Builder args; uint32_t id; };
  // Most cases spoil one field of an otherwise well-formed input. In "inner outlives outer" each
  // end is within the three records, but the inner group at 1 ends at 3, past its parent's end of
  // 2. A group's end must also lie beyond its own index, so end 0 at index 0 is refused.
  std::vector<Case> cases;
  { Builder b; b.ident("x"); b.records[0].text_len = 99; cases.push_back({"text out of bounds", b, CM_MACRO_CFG}); }
  { Builder b; size_t g = b.open(0); b.ident("x"); b.records[g].end = 5; cases.push_back({"group past end", b, CM_MACRO_CFG}); }
  { Builder b; size_t g = b.open(0); b.records[g].end = 0; cases.push_back({"group end before it", b, CM_MACRO_CFG}); }
  { Builder b; size_t o = b.open(0); size_t i = b.open(0); b.ident("x"); b.close(o); b.records[i].end = 3; b.records[o].end = 2; cases.push_back({"inner outlives outer", b, CM_MACRO_CFG}); }
  { Builder b; b.open(9); b.close(0); cases.push_back({"bad delimiter", b, CM_MACRO_CFG}); }
  { Builder b; b.punct('x'); b.records[0].ch = 0x2603; cases.push_back({"non-ascii punct", b, CM_MACRO_CFG}); }
  { Builder b; b.ident("x"); b.records[0].kind = 4; cases.push_back({"splice in input", b, CM_MACRO_CFG}); }
  { Builder b; cases.push_back({"unknown macro", b, CM_MACRO_SCOPE + 1}); }
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loader loader;
    Output o;
    // Records that break the format are the host's error, so they give a status and a message, not
    // `compile_error` tokens.
    EXPECT_EQ(expand(c.id, c.args, 0, loader, o), CM_ERR_INPUT);
    EXPECT_EQ(o.out.tokens.len, 0u);
    EXPECT_FALSE(o.message().empty());
  }
}

TEST(Abi, DeepInputNeitherRecursesNorCrashes) {
  Builder args;
  std::vector<size_t> groups;
  // Builds `not(not(...stable...))` 200000 levels deep, 400001 records in all; one stack frame per
  // level would risk exhausting the stack.
  for (int i = 0; i < 200000; ++i) {
    args.ident("not");
    groups.push_back(args.open(CM_DELIM_PARENTHESIS));
  }
  args.ident("stable");
  // The test precedes the decrement, so the unsigned index runs from 199999 down to 0 and stops
  // without wrapping. All the groups get the same end, 400001, since nothing is appended in
  // between.
  for (size_t k = groups.size(); k-- > 0;) args.close(groups[k]);
  Loader loader;
  Output o;
  ASSERT_EQ(expand(CM_MACRO_CFG, args, 0, loader, o), CM_OK);
  // Such nesting is answered as an ordinary error in the output, not with a failing status.
  ASSERT_EQ(o.out.tokens.len, 4u);
  EXPECT_EQ(o.text(o.out.tokens.records[0]), "compile_error");
}

TEST(Abi, NullOutputOrArgs) {
  // With no output there is nowhere to put a message, so the status is the whole answer.
  EXPECT_EQ(cairnmark_expand(0, nullptr, 0, nullptr, nullptr, nullptr), CM_ERR_INPUT);
  Output o;
  // The output is present this time, so the null arguments alone must be enough for a refusal.
  EXPECT_EQ(cairnmark_expand(0, nullptr, 0, nullptr, nullptr, &o.out), CM_ERR_INPUT);
}

}  // namespace
