/*
 * Works out the text edits that remove or shorten macro uses whose answer is settled once `floor`
 * is the lowest release supported. Uses are read and judged first, and a source in which
 * needs_work finds nothing gets no edits. Otherwise use_edits plans the uses, folds constants and
 * drops scopes, then plan deals with the imports and has check_written read the result back as a
 * second run would. Edits and holds carry offsets into the text before any edit; moved translates
 * such an offset into the written text, and apply produces that text.
 */
#include "fix/fix.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "verbs/audit.hpp"
#include "text_host.hpp"
#include "fix/fold.hpp"
#include "fix/imports.hpp"
#include "fix/plan.hpp"
#include "fix/simplify.hpp"
#include "workspace/modules.hpp"
#include "scan/uses.hpp"

namespace cairnmark::fix {

// Pairs each use with its reading. The refs point into `found` and into `readings`, so `found`
// must outlive the result. Moving the result is fine, but a copy's refs would still point into the
// original.
ReadUses read_uses(const uses::Found& found) {
  ReadUses out;
  out.readings.reserve(found.uses.size());  // the refs point into it
  for (const uses::Use& u : found.uses) {
    out.readings.push_back(uses::read(u));
    out.refs.push_back(UseRef{&u, &out.readings.back()});
  }
  return out;
}

namespace {

// Whether some use of `found` needs an edit or gives an error, decided from
// the uses alone, so that a file with none is not tokenised again.
bool needs_work(const text_host::Source& source, const std::vector<UseRef>& found, ReleaseNumber floor) {
  // Gives the source text from the start of the first token to the end of the last, or "" when
  // either span has no place in this source.
  const simplify::TextOf text_of = [&source](Span first, Span last) {
    const auto a = source.range(first);
    const auto b = source.range(last);
    return a && b ? source.text().substr(a->begin, b->end - a->begin) : std::string();
  };
  for (const UseRef& u : found) {
    // These uses are not edited whatever their answer is, so they must not cause a file to be
    // planned.
    if (u.reading->not_evaluated || !left_reason(*u.use).empty() || !u.hold.empty()) continue;
    const audit::Finding f = audit::judge(*u.use, *u.reading, audit::Support{floor, ""});
    if (f.outcome == audit::Outcome::NotEvaluated) continue;
    // An answer other than Depends settles the matter for the whole file. For Depends, the checks
    // below ask whether the selector at least gets shorter under `floor`.
    if (f.outcome != audit::Outcome::Depends) return true;
    if (u.use->form == uses::Form::Attribute && u.use->macro != "attr") {
      if (simplify::simplify_attribute(u.use->macro, u.use->args, floor, text_of).changed) return true;
    } else if (u.use->form == uses::Form::Cfg) {
      if (simplify::simplify(u.use->args, floor, text_of).changed) return true;
    } else {
      // For the remaining forms the selector ends at the first comma among the top-level trees. In
      // `any(beta, stable), inline` the comma inside the parentheses belongs to a group, so the
      // selector is `any(beta, stable)`.
      Trees selector;
      for (const TokenTree& tree : trees_of(u.use->args)) {
        if (tree.punct() && tree.punct()->as_char() == ',') break;
        selector.push_back(tree);
      }
      if (simplify::simplify(TokenStream(selector), floor, text_of).changed) return true;
    }
  }
  return false;
}

}  // namespace

namespace {

// The file's tokens: `given`, or lexed by `edition`.
Result<TokenStream, Refusal> tokens_of(text_host::Source& source, const TokenStream* given, int edition) {
  // Tokens passed in are used as they are, and `edition` then plays no part.
  if (given != nullptr) return *given;
  text_host::LexOptions options;
  options.edition = edition;
  Result<TokenStream, text_host::LexError> tokens = source.parse(options);
  if (!tokens.ok()) return Refusal{tokens.error().offset, "not Rust source: " + tokens.error().message};
  return tokens.take();
}

// The edits of the uses in `tokens`, before imports are pruned.
Result<std::vector<Edit>, Refusal> use_edits(const text_host::Source& source, const TokenStream& tokens,
                                             const std::vector<UseRef>& found, ReleaseNumber floor,
                                             const std::string& crate_name, std::vector<Held>* held = nullptr) {
  Index index(source);
  index.walk(tokens, Context::Items, 0);
  // A use held is not edited, but it still counts where the other uses'
  // edits are read: `scope` stays over a selector attribute held.
  std::vector<UseRef> editable;
  for (const UseRef& u : found) {
    if (u.hold.empty()) editable.push_back(u);
  }
  // Only the uses that are not held are planned. `removals` below is a reference into `planned`,
  // so `planned` has to stay alive to the end of the function, even though its edits and constants
  // are moved out.
  Result<Planned, Refusal> planned = plan_uses(source, index, editable, floor, crate_name);
  if (!planned.ok()) return planned.take_error();
  const std::vector<Constant> constants = std::move(planned.value().constants);
  std::vector<Edit> edits = std::move(planned.value().edits);
  Removals& removals = planned.value().removals;
  // Folding can itself find places that must stay as written, and returns them as holds.
  const std::vector<Held> holds = fold_constants(source, index, edits, constants, removals, planned.value().simplified);
  for (const Held& h : holds) {
    // Removals are dropped before removals.edits turns them into edits below; done later, a held
    // place would lose its text. Edits are taken out only when they lie wholly inside the hold:
    // with a hold of 100 to 140, an edit of 110 to 120 goes and one of 90 to 150 stays.
    removals.drop(h.begin, h.end);
    edits.erase(std::remove_if(edits.begin(), edits.end(), [&](const Edit& e) { return e.begin >= h.begin && e.end <= h.end; }),
                edits.end());
  }
  if (held != nullptr) held->insert(held->end(), holds.begin(), holds.end());
  for (Edit& e : removals.edits(source, index)) edits.push_back(std::move(e));
  edits = settled(std::move(edits));
  // Without edits the imports are not read and no scope is looked at, so a scope goes only along
  // with some other edit.
  if (edits.empty()) return edits;
  std::vector<Import> imps;
  imports(*shared_trees(tokens), source, crate_name, imps, 0);
  // Gets `found`, held uses included, and the edits settled so far, because whether a scope is
  // still needed depends on what is left under it. The edits it adds land at the end of the list,
  // hence the second call of settled.
  for (Edit& e : unneeded_scopes(source, index, found, edits, imps, crate_name)) edits.push_back(std::move(e));
  return settled(std::move(edits));
}

// The names a file uses in macro position, by module (see macro_names).
struct NamesInUse {
  // A multimap, because a file can use the same name in several places, and an edit may remove one
  // of them and leave the others.
  std::multimap<std::string, size_t> before;
  Modules modules;
  std::set<size_t> importers;
  std::vector<GlobOfParent> globs;
};

NamesInUse names_in_use(const text_host::Source& source, const TokenStream& tokens) {
  NamesInUse out;
  const SharedTrees top = shared_trees(tokens);
  macro_names(*top, source, out.before, out.modules, out.importers, 0, 0, &out.globs);
  // Sorted once here, when macro_names has finished, so that module_at and names_after get the
  // list in order.
  std::sort(out.modules.begin(), out.modules.end());
  return out;
}

// The names of `names` used through other modules' names, before and after `edits`.
SharedNames shared_in(const NamesInUse& names, const std::vector<Edit>& edits) {
  // The set folds repeated names into one. Both halves of the answer use the same importers, those
  // of the text before the edits.
  std::set<std::string> now;
  for (const auto& entry : names.before) now.insert(entry.first);
  return SharedNames{shared_after(now, names.importers),
                     shared_after(names_after(names.before, names.modules, edits), names.importers)};
}

}  // namespace

namespace {

// The uses of `refs` that begin at an offset of `hold` (in `source`) held, with its why.
void mark_held(const text_host::Source& source, std::vector<UseRef>& refs, const std::map<size_t, std::string>& hold) {
  // The match is on the exact offset: with a hold at 120, a use beginning at 120 is held and one
  // at 119 or 121 is not. A use without a range in `source` is left as it was.
  for (UseRef& u : refs) {
    const std::optional<text_host::Range> at = source.range(u.use->begin);
    const auto h = at ? hold.find(at->begin) : hold.end();
    if (h != hold.end()) u.hold = h->second;
  }
}

// What is wrong with `text`, what fix would write, if anything: it must lex
// as Rust again (a line left starting with `#!` at the top of a file would
// read as a shebang), and its uses, found by the names the file itself
// gives, must need no edit (tokens a removal brings together must not make
// a new use, nor a fold leave one that folds further).
// `hold`: the uses held, by where they begin in `text`, with why.
std::optional<std::string> check_written(const std::string& text, int edition, ReleaseNumber floor,
                                         const std::string& crate_name, const std::map<size_t, std::string>& hold) {
  text_host::Source written(text);
  text_host::LexOptions options;
  options.edition = edition;
  Result<TokenStream, text_host::LexError> tokens = written.parse(options);
  if (!tokens.ok()) return "fix's edits of this file would not be Rust source";
  // The uses are searched afresh in the new text, by the crate's name and the names the text
  // declares, so one that arises only through the edits is found too.
  const uses::Found found = uses::find(tokens.value(), uses::names({crate_name}, uses::declarations(tokens.value())));
  ReadUses read = read_uses(found);
  std::vector<UseRef>& refs = read.refs;
  mark_held(written, refs, hold);
  // The cheap test comes first. It can say yes where planning then yields no edit, so only edits
  // that are really planned below count as a fault.
  if (!needs_work(written, refs, floor)) return std::nullopt;
  Result<std::vector<Edit>, Refusal> again = use_edits(written, tokens.value(), refs, floor, crate_name);
  if (!again.ok()) return "fix's edits of this file would give an error: " + again.error().message;
  if (!again.value().empty()) return "fix's edits of this file would need more edits on a second run";
  return std::nullopt;
}

}  // namespace

Result<std::vector<Edit>, Refusal> plan(text_host::Source& source, const TokenStream* given, int edition,
                                        const std::vector<UseRef>& found, ReleaseNumber floor,
                                        const std::string& crate_name, const SharedNames& shared,
                                        std::vector<Held>* held, const Children* children,
                                        std::vector<ChildEdit>* into_children) {
  // The uses given held, for `held` once the edits are known: not one an
  // edit of another use takes away (inside an item that goes).
  std::vector<Held> given_held;
  for (const UseRef& u : found) {
    if (u.hold.empty()) continue;
    // A use whose end has no range is taken to end where its first token does. One whose beginning
    // has none cannot be placed, and is not reported.
    const std::optional<text_host::Range> b = source.range(u.use->begin), e = source.range(u.use->end);
    if (b) given_held.push_back(Held{b->begin, e ? e->end : b->end, u.hold});
  }
  // A hold is gone when its first byte lies in an edit's range, the end excluded. For an edit of
  // 50 to 90, a hold at 60 is gone and one at 90 stays.
  const auto gone = [](const Held& h, const std::vector<Edit>& edits) {
    return std::any_of(edits.begin(), edits.end(), [&](const Edit& e) { return e.begin <= h.begin && h.begin < e.end; });
  };
  // Each successful return goes through here, so that the holds given are reported against the
  // edits actually returned. An error passes through unchanged.
  const auto with_held = [&](Result<std::vector<Edit>, Refusal> out) {
    if (held == nullptr || !out.ok()) return out;
    for (const Held& h : given_held) {
      if (!gone(h, out.value())) held->push_back(h);
    }
    return out;
  };
  if (!needs_work(source, found, floor)) return with_held(std::vector<Edit>{});
  Result<TokenStream, Refusal> tokens = tokens_of(source, given, edition);
  if (!tokens.ok()) return tokens.take_error();
  Result<std::vector<Edit>, Refusal> planned = use_edits(source, tokens.value(), found, floor, crate_name, held);
  if (!planned.ok() || planned.value().empty()) return with_held(std::move(planned));
  std::vector<Edit> edits = planned.take();

  // Read from the tokens before the edits; names_after then works out which names are still used
  // once the edits are made.
  const NamesInUse names = names_in_use(source, tokens.value());
  const SharedTrees shared_top = shared_trees(tokens.value());
  std::vector<Import> imps;
  imports(*shared_top, source, crate_name, imps, 0);
  for (Import& imp : imps) imp.module = module_at(names.modules, imp.begin);
  const std::set<std::string> after = names_after(names.before, names.modules, edits);
  // `reached` joins the names other files use with those this file's own modules use.
  // moved_imports gets only `shared`, while prune needs both, or it could take away an import that
  // another module here relies on.
  SharedNames reached = shared;
  const SharedNames here = shared_in(names, edits);
  reached.before.insert(here.before.begin(), here.before.end());
  reached.after.insert(here.after.begin(), here.after.end());
  // Without a place to put them, no import moves into another file.
  const Children none;
  std::vector<ChildEdit> to_children;
  std::vector<Edit> pruned = moved_imports(source.text(), imps, after, shared, names.importers, names.globs,
                                           into_children != nullptr && children != nullptr ? *children : none,
                                           to_children);
  prune(source.text(), imps, names.before, after, reached, pruned);
  for (Edit& e : pruned) edits.push_back(std::move(e));
  // The pruned imports were appended at the end, so the whole list is settled again before its
  // spacing is tidied. What comes out is exactly what is checked and returned.
  edits = kept_apart(source.text(), tidied(source.text(), settled(std::move(edits))));
  // check_written sees only the new text, so each hold is carried over to its new offset. Without
  // this a use left on purpose would look like work not done, and the file would be refused.
  std::map<size_t, std::string> hold_written;  // the uses held, by where they begin in the text written
  for (const Held& h : given_held) {
    if (!gone(h, edits)) hold_written.emplace(moved(h.begin, edits), h.why);
  }
  if (std::optional<std::string> fault =
          check_written(fix::apply(source.text(), edits), edition, floor, crate_name, hold_written)) {
    return Refusal{0, *fault + "; this is a fault of cairnmark to report"};
  }
  // Set only once the check has passed, so a refused plan asks for no edits in other files.
  if (into_children != nullptr) *into_children = std::move(to_children);
  return with_held(std::move(edits));
}

SharedNames shared_names(text_host::Source& source, const TokenStream* given, int edition,
                         const std::vector<UseRef>& found, ReleaseNumber floor, const std::string& crate_name,
                         FileLinks* links) {
  const std::string& text = source.text();
  // A plain text search spares most of the work for files without these words. A hit in a comment
  // or string costs only a needless lexing.
  const bool reaches = text.find("super") != std::string::npos || text.find("crate") != std::string::npos;
  const bool declares = links != nullptr && text.find("mod") != std::string::npos;
  if (!reaches && !declares) return {};
  Result<TokenStream, Refusal> tokens = tokens_of(source, given, edition);
  // Source that does not lex gives an empty answer here, not an error; plan reports the fault when
  // it has to lex the same source.
  if (!tokens.ok()) return {};
  const SharedTrees top = shared_trees(tokens.value());
  // Filled before the return below, so a file that declares modules but never says `super` or
  // `crate` still gives its module files.
  if (declares) links->module_files = module_files(*top, source, modules::declared(tokens.value()), crate_name);
  if (!reaches) return {};
  std::vector<Edit> edits;
  if (needs_work(source, found, floor)) {
    Result<std::vector<Edit>, Refusal> planned = use_edits(source, tokens.value(), found, floor, crate_name);
    // A file with an error is left alone: it uses what it uses now.
    if (planned.ok()) edits = planned.take();
  }
  const NamesInUse names = names_in_use(source, tokens.value());
  if (links != nullptr) {
    std::vector<Import> imps;
    imports(*top, source, crate_name, imps, 0);
    for (Import& imp : imps) imp.module = module_at(names.modules, imp.begin);
    links->top = file_top(*top, source, imps, names_after(names.before, names.modules, edits), names.importers);
  }
  return shared_in(names, edits);
}

// The empty string means that fix may edit the use, and callers test for just that. The first
// reason that applies wins, so a use in a macro body under `cfg_attr` is said to be in the macro
// body.
std::string left_reason(const uses::Use& use) {
  if (use.in_macro_rules) return "inside a macro body";
  if (!use.cfg_attr.empty()) return "under `cfg_attr`";
  if (!use.in_call.empty()) return "inside a call of `" + use.in_call + "!`";
  return "";
}

// Reports just the uses with a settled answer, always or never. Those that depend on the compiler
// are passed over, as are uses without a reason to be left.
std::vector<Left> left_as_written(const std::vector<UseRef>& found, ReleaseNumber floor) {
  std::vector<Left> out;
  for (const UseRef& u : found) {
    const std::string why = left_reason(*u.use);
    if (why.empty()) continue;
    const audit::Outcome v = audit::judge(*u.use, *u.reading, audit::Support{floor, ""}).outcome;
    if (v == audit::Outcome::Always || v == audit::Outcome::Never) {
      out.push_back(Left{u.use, u.reading, v == audit::Outcome::Always, why});
    }
  }
  return out;
}

std::vector<Left> held_uses(const text_host::Source& source, const std::vector<UseRef>& found,
                            const std::vector<Held>& held, ReleaseNumber floor) {
  std::vector<Left> out;
  for (const UseRef& u : found) {
    const std::optional<text_host::Range> at = source.range(u.use->begin);
    // Uses with a reason of their own belong to left_as_written, so no use is in both lists.
    if (!at || !left_reason(*u.use).empty()) continue;
    for (const Held& h : held) {
      // The range is half-open: a hold of 100 to 140 covers a use beginning at 100 but not one at
      // 140. The first hold that covers the use gives the reason, and the `break` below keeps it
      // from being listed twice.
      if (at->begin < h.begin || at->begin >= h.end) continue;
      const audit::Outcome v = audit::judge(*u.use, *u.reading, audit::Support{floor, ""}).outcome;
      if (v == audit::Outcome::Always || v == audit::Outcome::Never) {
        out.push_back(Left{u.use, u.reading, v == audit::Outcome::Always, h.why});
      } else if (v == audit::Outcome::Depends) {
        // The flag at the end marks a use whose answer still depends on the compiler; `false`
        // before it then does not mean "never".
        out.push_back(Left{u.use, u.reading, false, h.why, true});
      }
      break;
    }
  }
  return out;
}

// Plans a single text on its own: no names from other files and no children, so no import moves
// elsewhere. The tokens are passed along to spare a second lexing, and 2021 is the edition the
// written text is checked by.
Result<std::vector<Edit>, Refusal> plan(const std::string& text, ReleaseNumber floor, std::vector<Held>* held,
                                        const std::map<size_t, std::string>& hold) {
  text_host::Source source(text);
  Result<TokenStream, text_host::LexError> tokens = source.parse();
  if (!tokens.ok()) return Refusal{tokens.error().offset, "not Rust source: " + tokens.error().message};
  const uses::Found found = uses::find(tokens.value());
  // Refused as a whole, since uses below that depth would be unknown and edits made around them
  // could be wrong.
  if (found.too_deep) {
    return Refusal{0, "groups nested more than " + std::to_string(uses::MAX_NESTING) + " deep were not searched"};
  }
  ReadUses read = read_uses(found);
  std::vector<UseRef>& refs = read.refs;
  mark_held(source, refs, hold);
  return plan(source, &tokens.value(), 2021, refs, floor, "cairnmark", {}, held);
}

// Needs edits in ascending order that do not overlap. With an edit of 10 to 20 replaced by 3
// bytes, offset 100 becomes 100 - 10 + 3 = 93. If a second edit covers 90 to 110, only its 10
// bytes before the offset are taken off and its text is not added, giving 83, where that edit's
// text begins.
size_t moved(size_t offset, const std::vector<Edit>& edits) {
  size_t out = offset;
  for (const Edit& e : edits) {
    if (e.begin >= offset) break;
    const size_t end = std::min(e.end, offset);
    out = out - (end - e.begin) + (e.end <= offset ? e.text.size() : 0);
  }
  return out;
}

// The edits must ascend without overlapping, or `e.begin - at` would wrap around. Replacing 8 to 9
// of `let a = 1;` with `22` copies the first 8 bytes, adds `22` and ends with the tail, `;`.
std::string apply(const std::string& text, const std::vector<Edit>& edits) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  for (const Edit& e : edits) {
    out.append(text, at, e.begin - at);
    out += e.text;
    at = e.end;
  }
  out.append(text, at, std::string::npos);
  return out;
}


}  // namespace cairnmark::fix
