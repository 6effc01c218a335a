/*
 * Turns the compiler's JSON lines into messages, finds which of them are new since an earlier
 * check, and traces a message back to the uses whose edits may have caused it. read_messages
 * parses each line with Reader into a Json tree, from which message_of takes the fields it needs.
 * new_messages then pairs two such lists, by place first and by count after. uses_behind compares
 * a message's byte ranges with the changes in the written files and, failing that, with the
 * function, const and static extents of the kind items_of finds.
 */
#include "verbs/fix_messages.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#include "scan/shapes.hpp"
#include "text_host.hpp"

namespace cairnmark::fix_driver {

namespace {

// A JSON value: as much of one as the messages need.
struct Json {
  // One struct serves all kinds: only the fields that belong to `kind` are filled, and the others
  // stay empty. This is why get() can be asked of any value and simply finds nothing in one that
  // is no object.
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  std::string text;  // a string's value, a number's digits
  bool flag = false;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;

  const Json* get(const std::string& name) const {
    for (const auto& m : members) {
      // The first member wins when a name occurs twice. The pointer leads into this value and
      // lasts only as long as it does.
      if (m.first == name) return &m.second;
    }
    return nullptr;
  }
  std::string string(const std::string& name) const {
    const Json* v = get(name);
    // An absent member, a null and a value of another kind all give the empty string, so callers
    // cannot tell them apart.
    return v != nullptr && v->kind == Kind::String ? v->text : "";
  }
};

// Reads one JSON text; nesting is bounded so that no input exhausts the stack.
class Reader {
 public:
  explicit Reader(const std::string& text) : s_(text) {}

  std::optional<Json> document() {
    std::optional<Json> v = value(0);
    space();
    if (!v || at_ != s_.size()) return std::nullopt;
    return v;
  }

 private:
  static constexpr int MAX_DEPTH = 128;
  // Held by reference, so the text must outlive the reader.
  const std::string& s_;
  size_t at_ = 0;

  void space() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r')) ++at_;
  }
  bool take(char c) {
    // Blanks are skipped even when the character then does not match, so a failed take() can still
    // move `at_`, though never past anything but blanks.
    space();
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool word(const char* w) {
    const std::string expected(w);
    // No blanks are skipped here: value() has done so already, and has made sure that `at_` is
    // inside the text.
    if (s_.compare(at_, expected.size(), expected) != 0) return false;
    at_ += expected.size();
    return true;
  }

  static void utf8(uint32_t c, std::string& out) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // The top bits go into a lead byte and each further six bits into a byte of the form
      // 10xxxxxx. U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  std::optional<uint32_t> hex4() {
    // Checked once for all four digits, so the loop can read without looking for the end.
    if (at_ + 4 > s_.size()) return std::nullopt;
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[at_++];
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v |= static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return std::nullopt;
      }
    }
    return v;
  }

  std::optional<std::string> string() {
    if (!take('"')) return std::nullopt;
    std::string out;
    while (at_ < s_.size()) {
      const char c = s_[at_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= s_.size()) return std::nullopt;
      const char e = s_[at_++];
      switch (e) {
        case '"': case '\\': case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::optional<uint32_t> c1 = hex4();
          if (!c1) return std::nullopt;
          uint32_t code = *c1;
          if (code >= 0xD800 && code < 0xDC00 && s_.compare(at_, 2, "\\u") == 0) {
            at_ += 2;
            std::optional<uint32_t> c2 = hex4();
            if (!c2 || *c2 < 0xDC00 || *c2 > 0xDFFF) return std::nullopt;
            code = 0x10000 + ((code - 0xD800) << 10) + (*c2 - 0xDC00);
          }
          utf8(code, out);
          break;
        }
        default: return std::nullopt;
      }
    }
    // The text ended before the closing quote.
    return std::nullopt;
  }

  std::optional<Json> value(int depth) {
    // The outermost value has depth 0 and each array or object adds one, so a value at depth 128
    // is still read and one at 129 makes the whole text fail.
    if (depth > MAX_DEPTH) return std::nullopt;
    space();
    if (at_ >= s_.size()) return std::nullopt;
    Json v;
    const char c = s_[at_];
    if (c == '"') {
      std::optional<std::string> text = string();
      if (!text) return std::nullopt;
      v.kind = Json::Kind::String;
      v.text = std::move(*text);
    } else if (c == '{') {
      ++at_;
      v.kind = Json::Kind::Object;
      // The empty object is taken here because the loop below demands a member first. For the same
      // reason a comma before the closing brace is refused.
      if (take('}')) return v;
      do {
        std::optional<std::string> name = string();
        if (!name || !take(':')) return std::nullopt;
        std::optional<Json> member = value(depth + 1);
        if (!member) return std::nullopt;
        v.members.emplace_back(std::move(*name), std::move(*member));
      } while (take(','));
      if (!take('}')) return std::nullopt;
    } else if (c == '[') {
      ++at_;
      v.kind = Json::Kind::Array;
      if (take(']')) return v;
      do {
        std::optional<Json> item = value(depth + 1);
        if (!item) return std::nullopt;
        v.items.push_back(std::move(*item));
      } while (take(','));
      if (!take(']')) return std::nullopt;
    } else if (word("true") || word("false")) {
      v.kind = Json::Kind::Bool;
      // Both words end in `e`, so the letter before it tells them apart: `u` in `true`, `s` in
      // `false`.
      v.flag = s_[at_ - 1] == 'e' && s_[at_ - 2] == 'u';
    } else if (word("null")) {
      v.kind = Json::Kind::Null;
    } else {
      const size_t start = at_;
      while (at_ < s_.size() && std::string("+-.0123456789eE").find(s_[at_]) != std::string::npos) ++at_;
      // Nothing was taken, so the character starts no JSON value. Otherwise the run is kept as
      // written, without checking that it forms a proper number.
      if (at_ == start) return std::nullopt;
      v.kind = Json::Kind::Number;
      v.text = s_.substr(start, at_ - start);
    }
    return v;
  }
};

std::optional<size_t> number(const Json& object, const std::string& name) {
  const Json* v = object.get(name);
  if (v == nullptr || v->kind != Json::Kind::Number || v->text.empty() || v->text[0] == '-') return std::nullopt;
  // Only the leading digits count: `12.5` would give 12.
  return static_cast<size_t>(std::strtoull(v->text.c_str(), nullptr, 10));
}

Message message_of(const Json& line) {
  Message m;
  m.package = line.string("package_id");
  // Cargo wraps the compiler's diagnostic in a member `message`, and that object has a `message`
  // of its own, which is the text.
  const Json* d = line.get("message");
  if (d == nullptr) return m;
  m.level = d->string("level");
  m.text = d->string("message");
  m.rendered = d->string("rendered");
  const Json* code = d->get("code");
  // `code` is an object with the code inside, or null for a message without one, which leaves
  // `m.code` empty.
  if (code != nullptr) m.code = code->string("code");
  const Json* spans = d->get("spans");
  if (spans == nullptr) return m;
  bool first = true;
  for (const Json& span : spans->items) {
    const Json* primary = span.get("is_primary");
    const bool is_primary = primary != nullptr && primary->flag;
    const std::optional<size_t> begin = number(span, "byte_start"), end = number(span, "byte_end");
    // Secondary spans are kept too, since uses_behind looks at each place. A span without a usable
    // byte range is left out here but, when it is the first primary one, still gives the file and
    // line below.
    if (begin && end && *begin <= *end) m.places.push_back(Place{span.string("file_name"), *begin, *end, is_primary});
    if (!is_primary || !first) continue;
    first = false;
    m.file = span.string("file_name");
    m.line = number(span, "line_start").value_or(0);
  }
  return m;
}

}  // namespace

std::vector<Message> read_messages(const std::string& json_lines) {
  std::vector<Message> out;
  for (size_t at = 0; at < json_lines.size();) {
    size_t end = json_lines.find('\n', at);
    if (end == std::string::npos) end = json_lines.size();
    const std::string line = json_lines.substr(at, end - at);
    at = end + 1;
    // A cheap test that spares parsing the other lines Cargo prints. It may let through a line
    // that only mentions the words, so `reason` is checked after parsing.
    if (line.find("\"compiler-message\"") == std::string::npos) continue;
    std::optional<Json> json = Reader(line).document();
    if (!json || json->kind != Json::Kind::Object || json->string("reason") != "compiler-message") continue;
    Message m = message_of(*json);
    // The summaries ("aborting due to..", "N warnings emitted") carry no code or place.
    if (m.file.empty() && m.code.empty() && m.level != "error") continue;
    // The test above keeps an error that has neither code nor place, as it may be the only sign of
    // a failed build; the closing summary is such an error too and is told by its text.
    if (m.file.empty() && m.code.empty() && m.text.rfind("aborting due to", 0) == 0) continue;
    out.push_back(std::move(m));
  }
  return out;
}

namespace {

const Place* primary(const Message& m) {
  for (const Place& p : m.places) {
    if (p.primary) return &p;
  }
  return nullptr;
}

}  // namespace

// Pairs each message of `before` with at most one of `after`; what stays unpaired in `after` is
// new. A pair is sought first at the place `moved` gives for the old message, then by equal key
// alone, by count. Had one key two messages before and three after, one of them paired by place,
// the count left is 1: the next one uses it up and the last is returned. Without the first step,
// an old message could be returned in place of the new one. The pointers returned lead into
// `after`, which must outlive them unchanged.
std::vector<const Message*> new_messages(const std::vector<Message>& before, const std::vector<Message>& after,
                                         const Moved& moved) {
  std::vector<bool> matched(after.size(), false);
  // The messages of `after` by their primary place, for `moved`.
  std::multimap<std::tuple<std::string, size_t, size_t>, size_t> at_place;
  // With no `moved` given the map stays empty, and pairing is by count alone.
  for (size_t k = 0; moved && k < after.size(); ++k) {
    if (const Place* p = primary(after[k])) at_place.emplace(std::make_tuple(p->file, p->begin, p->end), k);
  }
  std::map<std::tuple<std::string, std::string, std::string, std::string, std::string>, size_t> seen;
  for (const Message& m : before) {
    const Place* at = moved ? primary(m) : nullptr;
    const std::optional<Place> now = at != nullptr ? moved(*at) : std::nullopt;
    bool found = false;
    if (now) {
      const auto [first, last] = at_place.equal_range(std::make_tuple(now->file, now->begin, now->end));
      for (auto it = first; it != last && !found; ++it) {
        // One already paired is passed over, so two equal messages from before cannot both be
        // answered by a single one after.
        if (matched[it->second] || after[it->second].key() != m.key()) continue;
        matched[it->second] = true;
        found = true;
      }
    }
    if (!found) ++seen[m.key()];
  }
  std::vector<const Message*> out;
  for (size_t k = 0; k < after.size(); ++k) {
    if (matched[k]) continue;
    // A key not seen before gets a count of 0 here, which makes its message new.
    size_t& left = seen[after[k].key()];
    if (left > 0) {
      --left;
    } else {
      out.push_back(&after[k]);
    }
  }
  return out;
}

// ---- which uses a message is about ----

namespace {

using shapes::is_group;
using shapes::is_ident;
using shapes::is_punct;
using shapes::Trees;

// The first index of the item whose keyword is at `k` of `t`: back over
// its qualifiers (`pub(crate) const unsafe extern "C"`) and outer
// attributes, doc comments among them.
size_t item_start(const Trees& t, size_t k) {
  size_t s = k;
  while (s > 0) {
    const size_t p = s - 1;
    // A literal counts only after `extern` and a parenthesis only after `pub`, so a plain
    // expression is not taken for a qualifier. At p = 0 the index p - 1 wraps round to a huge
    // value, so the helpers must answer false beyond the end. In `#[inline] pub(crate) unsafe fn
    // f`, `s` goes from 5 to 4, 3 and 2, then over the attribute to 0.
    if (is_ident(t, p, "pub") || is_ident(t, p, "const") || is_ident(t, p, "async") || is_ident(t, p, "unsafe") ||
        is_ident(t, p, "extern") || is_ident(t, p, "default") || (t[p].literal() && is_ident(t, p - 1, "extern")) ||
        (is_group(t, p, Delimiter::Parenthesis) && is_ident(t, p - 1, "pub"))) {
      s = p;
    } else if (is_group(t, p, Delimiter::Bracket) && is_punct(t, p - 1, '#')) {
      s = p - 1;
    } else {
      break;
    }
  }
  return s;
}

// Whether an item may start at `s` of `t`: first of its sequence, or after
// a statement, an item or an inner attribute.
bool starts_statement(const Trees& t, size_t s) {
  return s == 0 || is_punct(t, s - 1, ';') || is_group(t, s - 1, Delimiter::Brace) ||
         is_group(t, s - 1, Delimiter::Bracket);
}

// Whether `t[k]` is the name a `const` or `static` item gives, followed by its `:`.
bool named(const Trees& t, size_t k) {
  return (is_punct(t, k, '_') || (is_ident(t, k) && !is_ident(t, k, "fn") && !is_ident(t, k, "unsafe") &&
                                  !is_ident(t, k, "async") && !is_ident(t, k, "extern"))) &&
         is_punct(t, k + 1, ':');
}

// The index of the tree that ends the item whose keyword is at `k`: a
// function's body (or `;`), a const's or static's `;`; the last tree when
// neither comes.
size_t item_last(const Trees& t, size_t k, bool function) {
  for (size_t j = k + 1; j < t.size(); ++j) {
    // A brace ends only a function, since a const may have a block in its value and goes on to the
    // `;`. A `;` within a group, as in `[u8; 4]`, is not met here because the group is a single
    // tree.
    if (is_punct(t, j, ';') || (function && is_group(t, j, Delimiter::Brace))) return j;
  }
  return t.size() - 1;
}

// `at`, or the start of its line when only blanks come before it there.
size_t line_start(const std::string& text, size_t at) {
  size_t b = at;
  while (b > 0 && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
  return b == 0 || text[b - 1] == '\n' ? b : at;
}

void collect_items(const Trees& t, const text_host::Source& source, size_t depth, std::vector<Extent>& out) {
  if (depth > shapes::MAX_NESTING) return;
  for (size_t k = 0; k < t.size(); ++k) {
    // The name after `fn` is required, so a function pointer type such as `fn(u8) -> u8` is not
    // taken for an item.
    const bool function = is_ident(t, k, "fn") && is_ident(t, k + 1);
    // After a quote, `static` is the lifetime in `&'static str` and no item.
    const bool constant = (is_ident(t, k, "const") && named(t, k + 1)) ||
                          (is_ident(t, k, "static") && !is_punct(t, k - 1, '\'') &&
                           named(t, is_ident(t, k + 1, "mut") ? k + 2 : k + 1));
    if (function || constant) {
      const size_t s = item_start(t, k);
      const std::optional<text_host::Range> b = source.range(t[s].span());
      const std::optional<text_host::Range> e = source.range(t[item_last(t, k, function)].span());
      // This drops lookalikes such as the parameter in `<const N: usize>`, which has a name and a
      // colon but follows a `<`. The extent begins with the line's indentation, so a change that
      // takes in the indentation still lies within the item.
      if (b && e && starts_statement(t, s)) out.emplace_back(line_start(source.text(), b->begin), e->end);
    }
    // Every group is searched, function bodies among them, so items nested in others are listed as
    // well and extents may contain one another.
    if (const Group* g = t[k].group()) collect_items(shapes::trees_of(g->stream()), source, depth + 1, out);
  }
}

// Whether [a, b] and [c, d] overlap or touch.
bool meets(size_t a, size_t b, size_t c, size_t d) { return a <= d && c <= b; }

}  // namespace

std::vector<Extent> items_of(const std::string& text, int edition) {
  text_host::Source source(text);
  text_host::LexOptions options;
  options.edition = edition;
  Result<TokenStream, text_host::LexError> tokens = source.parse(options);
  std::vector<Extent> out;
  // Text that does not lex has no items, which leaves uses_behind only its direct comparison for
  // such a file.
  if (!tokens.ok()) return out;
  collect_items(shapes::trees_of(tokens.value()), source, 0, out);
  return out;
}

// Works in two steps, the second only when the first finds nothing. First come the uses of the
// changes that a place of the message overlaps or touches. Then, for each place, the items around
// it are tried from the smallest outwards, and the first that holds whole changes gives their
// uses: a warning about a variable can come from an edit further down the same function. An empty
// result means that no use could be tied to the message.
std::set<UseAt> uses_behind(const Message& m, const std::vector<WrittenFile>& files,
                            const std::function<std::optional<size_t>(const std::string&)>& file_of) {
  std::vector<std::pair<size_t, const Place*>> places;  // those in the files written
  for (const Place& p : m.places) {
    if (const std::optional<size_t> f = file_of(p.file); f && *f < files.size()) places.emplace_back(*f, &p);
  }
  std::set<UseAt> out;
  for (const auto& [f, p] : places) {
    for (const Change& c : files[f].changes) {
      // Touching is enough because a change that removed text may have an empty range: one at 40
      // to 40 still meets a place from 40 to 45.
      if (!meets(p->begin, p->end, c.begin, c.end)) continue;
      for (size_t u : c.uses) out.emplace(f, u);
    }
  }
  if (!out.empty()) return out;
  for (const auto& [f, p] : places) {
    // The items around the place, the innermost first.
    std::vector<Extent> around;
    for (const Extent& item : files[f].items) {
      if (item.first <= p->begin && p->end <= item.second) around.push_back(item);
    }
    // All of these contain the same place, so the shortest is the innermost.
    std::sort(around.begin(), around.end(),
              [](const Extent& a, const Extent& b) { return a.second - a.first < b.second - b.first; });
    for (const Extent& item : around) {
      std::set<UseAt> inside;
      for (const Change& c : files[f].changes) {
        if (item.first > c.begin || c.end > item.second) continue;
        for (size_t u : c.uses) inside.emplace(f, u);
      }
      // An item without changes explains nothing, so the next larger one around it is tried.
      if (inside.empty()) continue;
      out.insert(inside.begin(), inside.end());
      break;
    }
  }
  return out;
}

bool is_lint(const Message& m) {
  if (m.level == "warning") return true;
  if (m.level != "error" || m.code.empty()) return false;
  // The language's own errors have codes of `E` and four digits, such as `E0308`. A lint raised to
  // an error carries its name instead, such as `unused_imports`, and so still counts as a lint; an
  // error without a code does not.
  const bool language = m.code.size() == 5 && m.code[0] == 'E' &&
                        std::all_of(m.code.begin() + 1, m.code.end(), [](char c) { return c >= '0' && c <= '9'; });
  return !language;
}

}  // namespace cairnmark::fix_driver
