/*
 * Finds the files that a Rust source file pulls in, from its tokens alone. declared walks the
 * token trees and records each `mod name;` and literal include! together with the inline modules
 * around it. candidates then joins such a record to the path of the declaring file. It does not
 * check that the paths exist, so a caller gets places to look rather than files found.
 */
#include "workspace/modules.hpp"

#include <filesystem>

#include "os/platform.hpp"
#include "scan/shapes.hpp"
#include "std_text.hpp"

namespace cairnmark::modules {

namespace {

using shapes::Trees;
using shapes::trees_of;
using shapes::is_punct;
using shapes::is_ident;

using shapes::MAX_NESTING;

// The string a literal `"..."` or `r#"..."#` holds (for a plain string,
// with `\\` and `\"` read; a path needs no other escape), or empty.
std::string string_value(const TokenTree& tree) {
  if (tree.literal() == nullptr) return "";
  const std::string text = std_string(tree.literal()->text());
  if (text.size() >= 3 && text[0] == 'r') {
    // Taking the first and the last quote drops the r and the hashes and keeps quotes within:
    // r#"a"b"# gives a"b.
    const size_t open = text.find('"');
    const size_t close = text.rfind('"');
    return open != std::string::npos && close > open ? text.substr(open + 1, close - open - 1) : "";
  }
  // Anything not opening and closing with a double quote, such as a number or a byte string,
  // counts as no path.
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return "";
  std::string out;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    // Drops the backslash and keeps the character after it. The bound stops the step from landing
    // on the closing quote.
    if (text[i] == '\\' && i + 2 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// The `#[path = ".."]` among the attributes that end just before `i`,
// stepping back over a visibility (`pub`, `pub(crate)`).
std::string path_attribute(const Trees& t, size_t i) {
  // For a small `i`, i - 2 and i - 1 wrap to huge indices, so this relies on is_ident turning down
  // an index past the end.
  if (i >= 1 && t[i - 1].group() && t[i - 1].group()->delimiter() == Delimiter::Parenthesis &&
      is_ident(t, i - 2, "pub")) {
    i -= 2;
  } else if (is_ident(t, i - 1, "pub")) {
    i -= 1;
  }
  // An attribute is two trees, `#` and a bracket group, hence the steps of two. In `#[path =
  // "x.rs"] #[cfg(unix)] pub mod a;` the loop passes the cfg and returns x.rs; with several paths
  // the nearest to `mod` wins.
  while (i >= 2 && is_punct(t, i - 2, '#') && t[i - 1].group() &&
         t[i - 1].group()->delimiter() == Delimiter::Bracket) {
    const Trees inside = trees_of(t[i - 1].group()->stream());
    if (inside.size() == 3 && is_ident(inside, 0, "path") && is_punct(inside, 1, '=')) {
      return string_value(inside[2]);
    }
    i -= 2;
  }
  return "";
}

void walk(const TokenStream& stream, std::vector<std::string>& inline_path, size_t depth,
          std::vector<Declared>& out) {
  // Bounds the recursion; whatever is nested deeper is left out without an error.
  if (depth > MAX_NESTING) return;
  const Trees t = trees_of(stream);
  for (size_t i = 0; i + 1 < t.size(); ++i) {
    // `include!("path")`, `std::include!("path")`.
    if (is_ident(t, i, "include") && is_punct(t, i + 1, '!') && i + 2 < t.size() && t[i + 2].group()) {
      const Trees args = trees_of(t[i + 2].group()->stream());
      // Only a single literal counts: include!(concat!("a", "b")) has more than one tree as its
      // argument and is not recorded.
      const std::string path = args.size() == 1 ? string_value(args[0]) : "";
      if (!path.empty()) out.push_back(Declared{inline_path, "", path, true});
      continue;
    }
    if (!is_ident(t, i, "mod") || !is_ident(t, i + 1)) continue;
    const std::string name = std_string(t[i + 1].ident()->text());
    if (is_punct(t, i + 2, ';')) {
      out.push_back(Declared{inline_path, name, path_attribute(t, i)});
    } else if (i + 2 < t.size() && t[i + 2].group() && t[i + 2].group()->delimiter() == Delimiter::Brace) {
      // The name is on the path only while the body is walked. Each Declared copies the path, so
      // the pop does not disturb records already made.
      inline_path.push_back(name);
      walk(t[i + 2].group()->stream(), inline_path, depth + 1, out);
      inline_path.pop_back();
    }
  }
  // Modules declared inside function bodies and other blocks.
  for (size_t i = 0; i < t.size(); ++i) {
    const Group* g = t[i].group();
    // The body of `mod name { .. }` was walked above with its name on the path. Walking it again
    // here would record its declarations twice, the second time without that name.
    if (g == nullptr || (i >= 2 && is_ident(t, i - 2, "mod"))) continue;
    walk(g->stream(), inline_path, depth + 1, out);
  }
}

}  // namespace

std::vector<Declared> declared(const TokenStream& file) {
  std::vector<Declared> out;
  std::vector<std::string> inline_path;
  walk(file, inline_path, 0, out);
  return out;
}

std::vector<std::string> candidates(const std::string& file, bool mod_rs, const Declared& d) {
  namespace fs = std::filesystem;
  const fs::path path = platform::native(file);
  const fs::path dir = path.parent_path();
  // Submodules of src/foo.rs belong in src/foo, while those of src/foo/mod.rs belong in src/foo
  // itself, which is already the parent directory.
  fs::path base = mod_rs ? dir : dir / path.stem();
  for (const std::string& m : d.inline_path) base /= platform::native(m);
  std::vector<fs::path> out;
  if (d.include) {
    // An include is relative to the directory of the file, whatever inline modules surround it.
    out.push_back(dir / platform::native(d.path_attr));
  } else if (!d.path_attr.empty()) {
    // Inline modules change where a #[path] starts: in src/a.rs, "c.rs" means src/c.rs at the top
    // level but src/a/b/c.rs inside `mod b { .. }`.
    out.push_back((d.inline_path.empty() ? dir : base) / platform::native(d.path_attr));
  } else {
    out.push_back(base / platform::native(d.name + ".rs"));
    out.push_back(base / platform::native(d.name) / "mod.rs");
  }
  std::vector<std::string> shown;
  for (const fs::path& p : out) shown.push_back(platform::generic_utf8(p.lexically_normal()));
  return shown;
}

}  // namespace cairnmark::modules
