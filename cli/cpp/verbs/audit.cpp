/*
 * Judges one use of a selector against the compilers a package supports, and words the result
 * together with what to do about it. judge settles the cases in order: a selector that cannot be
 * evaluated, an error from reading it, then the verdict of range::analyze, which an error about
 * `const` can still replace. cautions takes an outcome as input, so the use has to be judged
 * first, and it adds warnings about code that rustc rejects even where the selector itself is
 * fine.
 */
#include "verbs/audit.hpp"

#include "output/describe.hpp"
#include "std_text.hpp"

namespace cairnmark::audit {

namespace {

// The message serves as both the long and the short text, and the finding points at the
// diagnostic's own span, unlike the others, which use the call site.
Finding error_finding(const uses::Diagnostic& d) {
  return Finding{Outcome::Error, d.message, d.message, "", d.begin, d.end};
}

// What to do about a use that always or never holds.
std::string help(const uses::Use& use, const uses::Reading& reading, bool always) {
  // The order matters: the `const` case below has to come before the general `attr` one, or its
  // more exact advice would never be given.
  if (use.form == uses::Form::Cfg) return always ? "`cfg!` is always `true`" : "`cfg!` is always `false`";
  if (reading.const_span) {
    return always ? "`const` can be written plainly: make it a `const fn`"
                  : "the function is never made `const`: remove the `attr` attribute";
  }
  if (use.macro == "attr") {
    return always ? "the attributes of `attr` can be written plainly"
                  : "the attributes of `attr` never apply: remove the `attr` attribute";
  }
  return always ? "remove the attribute" : "remove the item";
}

// Whether `item` is a module declared in a file of its own: attributes,
// a visibility, `mod`, a name and `;`.
bool is_file_module(const TokenStream& item) {
  const TreesRef trees = item.trees();
  if (!trees) return false;
  const auto& t = *trees;
  const size_t n = t.size();
  // Matching from the end lets any attributes and visibility come first: `pub mod a;` ends in
  // `mod`, `a`, `;`. An inline `mod a { }` ends in a group, so it fails here.
  if (n < 3 || t[n - 1].punct() == nullptr || t[n - 1].punct()->as_char() != ';') return false;
  const Ident* name = t[n - 2].ident();
  const Ident* keyword = t[n - 3].ident();
  return name != nullptr && keyword != nullptr && std_view(keyword->text()) == "mod";
}

// Whether the first top-level `fn` of `item` is already `const`: `const`
// in the run of qualifiers before it (`const unsafe extern "C" fn`).
bool is_const_fn(const TokenStream& item) {
  const TreesRef trees = item.trees();
  if (!trees) return false;
  const auto& t = *trees;
  // Only top-level trees are scanned, so an `fn` inside a body or other group is not seen.
  for (size_t i = 0; i < t.size(); ++i) {
    const Ident* id = t[i].ident();
    if (id == nullptr || std_view(id->text()) != "fn") continue;
    // Walks back from the tree before `fn` down to index 0, and does nothing when `fn` comes
    // first. For `const unsafe extern "C" fn` it passes the literal, `extern` and `unsafe`, then
    // finds `const`.
    for (size_t k = i; k-- > 0;) {
      if (t[k].literal() != nullptr) continue;  // an ABI
      const Ident* q = t[k].ident();
      // A group or punctuation ends the qualifiers, such as the `(crate)` of `pub(crate) fn`.
      if (q == nullptr) return false;
      const std::string_view word = std_view(q->text());
      if (word == "const") return true;
      if (word != "async" && word != "unsafe" && word != "extern" && word != "safe") return false;
    }
    // The first `fn` decides; later ones are not looked at.
    return false;
  }
  return false;
}

}  // namespace

std::vector<Caution> cautions(const uses::Use& use, const uses::Reading& reading, Outcome outcome,
                              bool holds_file_module) {
  std::vector<Caution> out;
  const bool module = use.form == uses::Form::Attribute && is_file_module(use.item);
  // When the item is itself a file module, that wording wins over the one for an item that holds
  // such a module.
  if (module || (use.form == uses::Form::Attribute && holds_file_module)) {
    const std::string what = module ? "on a module in a file of its own" : "on an item that holds a module in a file of its own";
    out.push_back(Caution{"file_module",
                          "`" + reading.text + "` " + what +
                              " fails on every stable and beta compiler: rustc does not take a file module (`mod "
                              "name;`) in the input of a proc-macro attribute (E0658); only a nightly with "
                              "`#![feature(proc_macro_hygiene)]` does",
                          module ? "write the module inline (`mod name { ... }`), or put the attribute on the items in its file"
                                 : "write the inner module inline, or put the attribute on the items around it"});
  }
  // Under Never the `const` is not added on any supported compiler, so there is no doubled `const`
  // to warn of.
  if (reading.const_span && outcome != Outcome::Never && outcome != Outcome::Error && is_const_fn(use.item)) {
    out.push_back(Caution{"const_on_const_fn",
                          "`attr(" + reading.text + ", const)` on a function that is already `const`: where `" +
                              reading.text + "` holds, it becomes `const const fn`, which rustc rejects",
                          "remove `const` from the function, so that it is `const` only where the selector holds, or "
                          "remove the `attr` attribute"});
  }
  return out;
}

const char* name(Outcome outcome) {
  switch (outcome) {
    case Outcome::Always:
      return "always";
    case Outcome::Never:
      return "never";
    case Outcome::Depends:
      return "depends";
    case Outcome::Error:
      return "error";
    case Outcome::NotEvaluated:
      return "not_evaluated";
  }
  return "error";
}

Finding judge(const uses::Use& use, const uses::Reading& reading, const Support& support) {
  const std::string quoted = "`" + reading.text + "`";
  const Span whole = Span::call_site();
  if (reading.not_evaluated) {
    const std::string what = "is not evaluated: its selector is built from macro_rules! metavariables";
    return Finding{Outcome::NotEvaluated, quoted + " " + what, "not evaluated: the selector is built from macro_rules! metavariables", "", whole, whole};
  }
  // This must come before the selector is dereferenced: a reading that is evaluated and has no
  // error is taken to hold one.
  if (reading.error) return error_finding(*reading.error);
  const range::Analysis analysis = range::analyze(*reading.selector, support.floor);
  // With a verdict of Never the `const` is not checked, and the finding advises removing the
  // attribute instead.
  if (reading.const_span && analysis.verdict != range::Verdict::Never) {
    if (std::optional<uses::Diagnostic> d = uses::const_error(use, *reading.const_span)) {
      return error_finding(*d);
    }
  }
  switch (analysis.verdict) {
    case range::Verdict::Always: {
      // The first text quotes the selector and stands alone; the second leaves it out and appends
      // the advice.
      const std::string what = "always holds for every supported compiler (" + support.label + ")";
      const std::string todo = help(use, reading, true);
      return Finding{Outcome::Always, quoted + " " + what, what + ": " + todo, todo, whole, whole};
    }
    case range::Verdict::Never: {
      const std::string what = "never holds for any supported compiler (" + support.label + ")";
      const std::string todo = help(use, reading, false);
      return Finding{Outcome::Never, quoted + " " + what, what + ": " + todo, todo, whole, whole};
    }
    case range::Verdict::Depends:
      break;
  }
  // Reached only for Depends. Such a use does its job, so the help stays empty and the text lists
  // where it holds.
  const std::string where = "holds only on " + range::describe(analysis);
  return Finding{Outcome::Depends, quoted + " " + where, where, "", whole, whole};
}

}  // namespace cairnmark::audit
