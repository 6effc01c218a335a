// The text host's side of the lexer agreement check: lexes a text with the
// C++ text host and writes its tokens in the canonical dump that the
// cairnmark-tokdump macro also writes for rustc's tokens, so the two can be
// compared as strings. A C ABI: nothing is thrown across it, and every string
// handed out is freed by cairnmark_tokdump_free.
#include <dlfcn.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text_host.hpp"

namespace {

using namespace cairnmark;

// Appends `text` with backslashes and control characters escaped, so that
// every token stays on one line of the dump.
void escape(std::string_view text, std::string& out) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(byte));
      out += buf;
    } else {
      out += c;
    }
  }
}

const char* delimiter_name(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis:
      return "Parenthesis";
    case Delimiter::Brace:
      return "Brace";
    case Delimiter::Bracket:
      return "Bracket";
    case Delimiter::None:
      return "None";
  }
  return "?";
}

// One line per token, indented two spaces per group level: `Ident r#x`,
// `Punct + Joint`, `Literal "a"`, `Group Bracket` followed by its contents.
std::string dump(const TokenStream& stream) {
  std::string out;
  std::vector<TokenStream::Iter> stack;
  stack.push_back(stream.into_iter());
  while (!stack.empty()) {
    Option<TokenTree> tree = stack.back().next();
    if (!tree) {
      stack.pop_back();
      continue;
    }
    out.append(2 * (stack.size() - 1), ' ');
    if (const Group* g = tree->group()) {
      out += "Group ";
      out += delimiter_name(g->delimiter());
      stack.push_back(g->stream().into_iter());
    } else if (const Ident* i = tree->ident()) {
      out += "Ident ";
      escape(std_view(i->text()), out);
    } else if (const Punct* p = tree->punct()) {
      out += "Punct ";
      out += p->as_char();
      out += p->spacing() == Spacing::Joint ? " Joint" : " Alone";
    } else if (const Literal* l = tree->literal()) {
      out += "Literal ";
      escape(std_view(l->text()), out);
    }
    out += '\n';
  }
  return out;
}

// A malloc'd copy of `s` (not NUL-terminated), or nullptr when out of memory.
char* copy_out(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (p != nullptr) std::memcpy(p, s.data(), s.size() + 1);
  return p;
}

// Any object of this library, for dladdr to find the file it was loaded from.
const char kAnchor = 0;

}  // namespace

extern "C" {

// Lexes text[0, len) with the text host. Returns 0 with the dump in *out, 1
// with the lex error ("error at OFFSET: MESSAGE") in *out, or 2 with *out null
// when something failed inside (out of memory).
int cairnmark_tokdump_lex(const char* text, size_t len, char** out, size_t* out_len) noexcept {
  *out = nullptr;
  *out_len = 0;
  try {
    text_host::Source source(std::string(text, len));
    auto result = source.parse();
    const int code = result.ok() ? 0 : 1;
    const std::string s = result.ok() ? dump(result.value())
                                      : "error at " + std::to_string(result.error().offset) + ": " +
                                            result.error().message;
    *out = copy_out(s);
    if (*out == nullptr) return 2;
    *out_len = s.size();
    return code;
  } catch (...) {
    std::free(*out);
    *out = nullptr;
    return 2;
  }
}

void cairnmark_tokdump_free(char* p) noexcept { std::free(p); }

// The path of the library file this code was loaded from (the macro's own
// shared object), or null when the loader cannot tell.
const char* cairnmark_tokdump_library_path() noexcept {
  Dl_info info;
  if (dladdr(&kAnchor, &info) == 0) return nullptr;
  return info.dli_fname;
}

}  // extern "C"
