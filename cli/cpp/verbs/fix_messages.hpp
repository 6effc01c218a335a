// The compiler's messages in what `cargo check --message-format=json` (or
// clippy's) prints: a JSON object a line, of which those with `"reason":
// "compiler-message"` carry a rustc diagnostic. Read here by a small JSON
// reader of its own; a line that is not JSON is passed over.
#pragma once

#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace cairnmark::maintain {

struct Message {
  std::string level;     // "error", "warning", ...
  std::string code;      // "E0425", "unused_imports", "clippy::needless_return", or ""
  std::string text;      // the message itself
  std::string file;      // of its primary span, as Cargo gives it, or ""
  size_t line = 0;       // of its primary span
  std::string rendered;  // as rustc would print it
  std::string package;   // the package_id of the unit it came from

  // What tells one message from another across an edit: all but the line,
  // which an edit above it moves.
  std::tuple<std::string, std::string, std::string, std::string, std::string> key() const {
    return {package, level, code, text, file};
  }
};

std::vector<Message> read_messages(const std::string& json_lines);

// The messages of `after` that `before` does not have as often (matched by
// Message::key), in their order: what an edit brought in.
std::vector<const Message*> new_messages(const std::vector<Message>& before, const std::vector<Message>& after);

}  // namespace cairnmark::maintain
