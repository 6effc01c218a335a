// What `fix` does to one source file: the text edits, planned from the file's
// uses of cairnmark, that leave no use which always or never holds for the
// supported compilers, and nothing else changed.
//
// - A selector attribute that always holds goes (with its line when it stands
//   alone on it); one that never holds takes its item with it: the item's
//   outer attributes and doc comments, the item, and its lines; inside an
//   item, the statement, arm, field, parameter or element with its comma.
// - `attr(SEL, A, B)` becomes `#[A] #[B]` where SEL always holds (`const`
//   is inserted where the macro inserts it) and goes where it never does.
// - `cfg!(SEL)` becomes `true` or `false`, folded into the `&&`, `||`, `!`,
//   `if`/`else if` chain, match guard, format string or `assert!` around it
//   as far as that changes nothing the program does.
// - A selector that depends is written with its decided parts removed, the
//   rest in the user's layout.
// - The names of `use cairnmark::...` that were used as macros and no longer
//   are after the edits are removed (one left is written without braces),
//   and the `use` when none is left; `#[cairnmark::scope]` goes from an item
//   with no selector attribute left.
// - A removal takes exactly its own trees and separator, read by the grammar
//   of its list (an arm with a block-like body ends with it, without a
//   comma), and removals side by side are one edit; what an edit writes
//   stays apart from the tokens around it. Removed lines take the blank
//   line rustfmt would not leave (before a `}`, first in a block, or a
//   second one together).
// - A fold or removal whose result rustc or clippy would object to (a match
//   left with one arm that binds all, an arm made unreachable unless
//   certainly so, `x && false`, a needless `mut`, `let x = ..; x`) is not
//   made: its uses are left as written and listed (Held).
// - What fix would write is lexed and planned again: if it is not Rust
//   source, gives an error or needs more edits, the file is refused.
// Edits are byte ranges of the original text; the text between them stays
// byte for byte (comments, spacing, CRLF line ends).
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "range.hpp"
#include "result.hpp"
#include "text_host.hpp"
#include "scan/uses.hpp"

namespace cairnmark::fix {

// Replace bytes [begin, end) with `text`.
struct Edit {
  size_t begin;
  size_t end;
  std::string text;
};

// Why a file is left alone: the bytes at fault and what is wrong.
struct Refusal {
  size_t offset;
  std::string message;
  size_t end = 0;  // one past the last byte at fault; at most `offset` for that byte alone
};

// One use of the file, as the package's analysis found and read it.
// `hold`: why fix is to leave it as written though it could edit it (the
// compiler objected to its edit when it was made), or "" to edit it.
struct UseRef {
  const uses::Use* use;
  const uses::Reading* reading;
  std::string hold = {};
};

// The uses `found` holds, each read, and a UseRef to each: what plan takes
// for a text read on its own. `found` must outlive it; it may be moved.
struct ReadUses {
  std::vector<uses::Reading> readings;
  std::vector<UseRef> refs;
};
ReadUses read_uses(const uses::Found& found);

// The edits for the file in `source` (its `tokens` when given, else lexed
// again here by `edition`; the uses' spans are of this source), sorted and
// not overlapping. Fails when
// the file is not Rust source or a use in it gives an error, so the file is
// left alone. Uses inside `cfg_attr`, a `macro_rules!` body or the
// arguments of another macro's call (left_reason), and selectors not
// evaluated, are left as written. A selector attribute written with a
// bare imported name and simplified to another macro is written with the
// path `crate_name::` (the name the package's code knows cairnmark by).
//
// An imported name stays while a use needs it: in the import's own module,
// in a module that may reach it through another module's names (`use
// super::*`, `use crate::m::since`), or by a path led by `crate`, `super`
// or `self`; `shared` adds the names the package's other files use that way
// (shared_names of each). It goes when the last of those uses goes.
struct SharedNames {
  std::set<std::string> before;  // used that way now
  std::set<std::string> after;   // and once the edits are made
};

// Uses fix decided but leaves as written, because their edit would leave
// code rustc or clippy objects to (a match of one arm that binds all, an arm
// made unreachable, `x && false`), or because they are given held
// (UseRef::hold; the bytes are then the use's own): the bytes they stand in
// and why. Added to `held` when given. A use held is no use to edit, but it
// stays a selector of its item, so that `scope` stays over it.
struct Held {
  size_t begin, end;
  std::string why;
};

// An import that, once the edits are made, only other files of the
// package use, loaded by `mod NAME;` declarations of this file and
// reaching it by a glob of its module's names (`children`, as
// fix/imports.hpp has them), moves into them: the edits that add it there
// go to `into_children` when given (else it stays).
struct Children;
struct ChildEdit;

Result<std::vector<Edit>, Refusal> plan(text_host::Source& source, const TokenStream* tokens, int edition,
                                        const std::vector<UseRef>& uses, ReleaseNumber floor,
                                        const std::string& crate_name = "cairnmark",
                                        const SharedNames& shared = {}, std::vector<Held>* held = nullptr,
                                        const Children* children = nullptr,
                                        std::vector<ChildEdit>* into_children = nullptr);

// The names the file uses in modules that import other modules' names by a
// path led by `crate` or `super`, or by paths led by `crate`, `super` or
// `self`; for `plan`'s `shared` of the package's other files.
// With `links` given, also the file's glob of its parent module's names at
// its top level and its `mod NAME;` declarations (FileLinks, in
// fix/imports.hpp), which tell which imports may move into which files.
struct FileLinks;
SharedNames shared_names(text_host::Source& source, const TokenStream* tokens, int edition,
                         const std::vector<UseRef>& uses, ReleaseNumber floor,
                         const std::string& crate_name = "cairnmark", FileLinks* links = nullptr);

// Why fix leaves a use as written although it may always or never hold:
// "inside a macro body", "under `cfg_attr`", "inside a call of `NAME!`";
// empty for a use fix edits.
std::string left_reason(const uses::Use& use);

// A use fix leaves as written although it always or never holds, and why.
struct Left {
  const uses::Use* use;
  const uses::Reading* reading;
  bool always;      // it always holds; else it never does, unless `simplified`
  std::string why;  // left_reason, or why it is held
  bool simplified = false;  // it depends, and fix held back its simplification
};

// The uses of `uses` that always or never hold from `floor` on and that fix
// leaves as written, in order.
std::vector<Left> left_as_written(const std::vector<UseRef>& uses, ReleaseNumber floor);

// The uses of `uses` in `source` that `held` leaves as written, in order:
// those that always or never hold, and those whose simplification is held.
std::vector<Left> held_uses(const text_host::Source& source, const std::vector<UseRef>& uses,
                            const std::vector<Held>& held, ReleaseNumber floor);

// The same for `text` alone: its uses found under the crate's own name;
// those that begin at an offset of `hold` are held, with its why.
Result<std::vector<Edit>, Refusal> plan(const std::string& text, ReleaseNumber floor,
                                        std::vector<Held>* held = nullptr,
                                        const std::map<size_t, std::string>& hold = {});

// Where the byte `offset` of a text is once `edits` (sorted, not
// overlapping) are applied: an offset inside an edit goes to its start.
size_t moved(size_t offset, const std::vector<Edit>& edits);

// `text` with `edits` (sorted, not overlapping) applied.
std::string apply(const std::string& text, const std::vector<Edit>& edits);

}  // namespace cairnmark::fix
