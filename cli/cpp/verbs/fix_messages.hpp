// The compiler's messages in what `cargo check --message-format=json` (or
// clippy's) prints: a JSON object a line, of which those with `"reason":
// "compiler-message"` carry a rustc diagnostic. Read here by a small JSON
// reader of its own; a line that is not JSON is passed over. And which of
// fix's edits, and so which uses, a message is about.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace cairnmark::fix_driver {

// A span of a message's own (its primary or a secondary one; not those of
// its notes and suggestions), by bytes of the file as it is on disk: rustc
// counts them in the file's own bytes, a byte order mark and the CRs of
// CRLF line ends included.
struct Place {
  std::string file;  // as Cargo gives it: relative to the workspace root, or absolute
  size_t begin = 0;
  size_t end = 0;
  bool primary = false;
};

struct Message {
  std::string level;     // "error", "warning", ...
  std::string code;      // "E0425", "unused_imports", "clippy::needless_return", or ""
  std::string text;      // the message itself
  std::string file;      // of its primary span, as Cargo gives it, or ""
  size_t line = 0;       // of its primary span
  std::string rendered;  // as rustc would print it
  std::string package;   // the package_id of the unit it came from
  std::vector<Place> places;

  // What tells one message from another across an edit: all but the line,
  // which an edit above it moves.
  std::tuple<std::string, std::string, std::string, std::string, std::string> key() const {
    return {package, level, code, text, file};
  }
};

std::vector<Message> read_messages(const std::string& json_lines);

// Whether `m` is a lint's (a warning, or a lint at deny level such as
// clippy's `ifs_same_cond`), not an error of the language (`E0425`, or
// none at all): what holding back the uses behind it can answer.
bool is_lint(const Message& m);

// Where a message's primary place of before the edits is after them, when
// it is known: for telling which of the messages of one key are the new ones.
using Moved = std::function<std::optional<Place>(const Place&)>;

// The messages of `after` that `before` does not have as often (matched by
// Message::key), in their order: what an edit brought in. With `moved`, a
// message of `after` whose primary place is where `moved` puts that of one
// of `before` of its key is matched to that one first, so that of several
// of a key, those new are those in new places.
std::vector<const Message*> new_messages(const std::vector<Message>& before, const std::vector<Message>& after,
                                         const Moved& moved = {});

// ---- which uses a message is about ----

// One of fix's edits in the file as written: where its text stands (an
// edit that removes stands at the point where the text was), and the uses
// it was made for, by their index among the file's uses.
struct Change {
  size_t begin;
  size_t end;
  std::vector<size_t> uses;
};

// The extent [begin, end) of an item in a text.
using Extent = std::pair<size_t, size_t>;

// A file fix wrote, as read to tell what a message is about.
struct WrittenFile {
  std::vector<Change> changes;
  std::vector<Extent> items;  // items_of its text as written
};

// The items of `text` (Rust source of `edition`) at any depth that a
// message may be about: functions (an impl's or a trait's too), consts and
// statics, each from its first outer attribute or qualifier (from the
// start of its line when only blanks come before it there, where an edit
// that removes a line of it stands) to the end of its body or `;`. None
// when the text is not Rust source.
std::vector<Extent> items_of(const std::string& text, int edition);

// A use of the files fix wrote: the file's index and the use's.
using UseAt = std::pair<size_t, size_t>;

// The uses whose edits brought `m`: those of the changes a place of `m`
// overlaps or touches; failing that, those of the changes inside the
// innermost item around a place of `m` that holds any. `file_of` tells
// which of `files` a place's file is (none for a file fix did not write).
// Empty when `m` is about none of the uses.
std::set<UseAt> uses_behind(const Message& m, const std::vector<WrittenFile>& files,
                            const std::function<std::optional<size_t>(const std::string&)>& file_of);

}  // namespace cairnmark::fix_driver
