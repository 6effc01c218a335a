// The entry point's reading of cli.h's request: every verb and format mapped
// to the tool's own, and a number outside the enums refused as a fault of
// the tool (exit 101) without running anything.
#include "entry.hpp"

#include <gtest/gtest.h>

#include <string>

namespace cairnmark {
namespace {

cm_request plain(int verb, int format) {
  cm_request r{};
  r.verb = verb;
  r.format = format;
  return r;
}

TEST(Entry, EveryVerbAndFormatKeepsItsNumber) {
  const struct {
    int verb;
    cli::Verb expected;
  } verbs[] = {{CM_AUDIT, cli::Verb::Audit}, {CM_EXPLAIN, cli::Verb::Explain}, {CM_FIX, cli::Verb::Fix},
               {CM_MATRIX, cli::Verb::Matrix}};
  const struct {
    int format;
    cli::Format expected;
  } formats[] = {{CM_HUMAN, cli::Format::Human}, {CM_JSON, cli::Format::Json}, {CM_GITHUB, cli::Format::Github},
                 {CM_SARIF, cli::Format::Sarif}};
  for (const auto& v : verbs) {
    for (const auto& f : formats) {
      SCOPED_TRACE(std::to_string(v.verb) + " " + std::to_string(f.format));
      Result<cli::Request, std::string> r = entry::request(plain(v.verb, f.format));
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(r.value().verb, v.expected);
      EXPECT_EQ(r.value().format, f.expected);
    }
  }
}

TEST(Entry, NumbersOutsideTheEnumsAreRefused) {
  const struct {
    int verb;
    int format;
    const char* error;
  } cases[] = {
      {4, CM_HUMAN, "verb 4 is not one of enum cm_verb"},
      {-1, CM_HUMAN, "verb -1 is not one of enum cm_verb"},
      {CM_AUDIT, 4, "format 4 is not one of enum cm_format"},
      {CM_MATRIX, -1, "format -1 is not one of enum cm_format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    Result<cli::Request, std::string> r = entry::request(plain(c.verb, c.format));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
}

// What the host was asked: an out-of-range verb must not reach Cargo.
int asked = 0;

void metadata(void*, const char*, const char* const*, size_t, cm_deliver_metadata deliver, void* sink) {
  ++asked;
  cm_metadata m{};
  m.error = "no Cargo here";
  deliver(sink, &m);
}

void current_compiler(void*, cm_deliver_compiler deliver, void* sink) {
  ++asked;
  deliver(sink, nullptr, "no compiler here");
}

TEST(Entry, AnOutOfRangeVerbIsAnInternalErrorNotAnAudit) {
  cm_host host{nullptr, "0.0.0", metadata, current_compiler};
  asked = 0;
  cm_request audit = plain(CM_AUDIT, CM_HUMAN);
  testing::internal::CaptureStderr();
  EXPECT_EQ(cairnmark_cli_run(&audit, &host), 2);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(asked, 1);  // a real audit asks Cargo

  asked = 0;
  cm_request unknown = plain(7, CM_HUMAN);
  testing::internal::CaptureStderr();
  EXPECT_EQ(cairnmark_cli_run(&unknown, &host), entry::EXIT_INTERNAL);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "error: internal error in cargo-cairnmark: verb 7 is not one of enum cm_verb\n");
  EXPECT_EQ(asked, 0);
}

}  // namespace
}  // namespace cairnmark
