// The compiler's messages read from what `cargo check --message-format=json`
// prints, and the messages an edit brings in.
#include "verbs/fix_messages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cairnmark::maintain {
namespace {

// One compiler message as Cargo prints it, in one line.
std::string line(const std::string& level, const std::string& code, const std::string& text, const std::string& file,
                 int at) {
  const std::string code_json = code.empty() ? "null" : "{\"code\":\"" + code + "\",\"explanation\":null}";
  const std::string spans =
      file.empty() ? "[]"
                   : "[{\"file_name\":\"other.rs\",\"line_start\":1,\"is_primary\":false},{\"file_name\":\"" + file +
                         "\",\"byte_start\":3,\"line_start\":" + std::to_string(at) + ",\"is_primary\":true}]";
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

}  // namespace
}  // namespace cairnmark::maintain
