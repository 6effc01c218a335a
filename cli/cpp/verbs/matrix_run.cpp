/*
 * Runs one command per job, in order, and reports progress on stderr as it goes. run hands each
 * job's words to process::run, and the one result it gets back feeds the pass test, the words on
 * stderr and the JSON line. A failing job does not stop the loop: its toolchain joins a list, and
 * that list alone decides the final exit status and summary.
 */
#include "verbs/matrix_run.hpp"

#include <cstdio>
#include <cstring>

#include "os/process.hpp"
#include "output/report.hpp"

namespace cairnmark::matrix_run {

namespace {

using cli::EXIT_FAILED;
using cli::EXIT_OK;

// Flushes at each write, so a progress line is out before the next command starts printing to the
// same terminal or file.
void put(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// Whether no shell reads `c` as anything but itself in a word. `=` only
// counts in a later word: in the first, `NAME=value` is an assignment.
bool plain(char c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  if (c == '=') return !first;
  return std::strchr("_-+./,:@%", c) != nullptr;
}

std::string shell_word(const std::string& word, bool first) {
  // An empty word has to become '' or the shell reading the line back would drop the argument.
  bool quote = word.empty();
  for (char c : word) quote = quote || !plain(c, first);
  if (!quote) return word;
  std::string out = "'";
  // Single quotes allow no escape inside them, so a quote closes the string, adds an escaped quote
  // and reopens it: it's becomes 'it'\''s'.
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// What came of one command, in words.
std::string outcome(const Result<process::Finished, std::string>& done) {
  // The error is tested first because value() has meaning only when done is ok.
  if (!done.ok()) return done.error();
  if (done.value().signal != 0) return "killed by signal " + std::to_string(done.value().signal);
  if (done.value().status != 0) return "failed with exit status " + std::to_string(done.value().status);
  return "ok";
}

bool passed(const Result<process::Finished, std::string>& done) {
  return done.ok() && done.value().signal == 0 && done.value().status == 0;
}

std::string result_json(const Job& job, const Result<process::Finished, std::string>& done) {
  report::Json json;
  json.field("toolchain", job.toolchain).raw("command", report::json_list(job.argv));
  // Exactly one of `error`, `signal` and `exit_status` is written, so a reader can tell the three
  // endings apart by which key is there.
  if (!done.ok()) {
    json.field("error", done.error());
  } else if (done.value().signal != 0) {
    json.field("signal", static_cast<size_t>(done.value().signal));
  } else {
    json.field("exit_status", static_cast<size_t>(done.value().status));
  }
  return json.field("passed", passed(done)).line();
}

}  // namespace

std::string shell_words(const std::vector<std::string>& words) {
  std::string out;
  // Only the word at index 0 is treated as first: A=b c=d comes out as 'A=b' c=d.
  for (size_t k = 0; k < words.size(); ++k) out += (k > 0 ? " " : "") + shell_word(words[k], k == 0);
  return out;
}

cli::Output run(const std::vector<Job>& jobs, bool json) {
  std::vector<std::string> failed;
  for (const Job& job : jobs) {
    put(stderr, "matrix: running `" + shell_words(job.argv) + "`\n");
    // What we printed goes out before the command prints anything.
    std::fflush(stdout);
    const Result<process::Finished, std::string> done = process::run(job.argv, json);
    // In the JSON form the command's stdout comes back in `out` and is passed on to stderr, so
    // that stdout keeps one object a line.
    if (json && done.ok()) put(stderr, done.value().out);
    if (!passed(done)) failed.push_back(job.toolchain);
    put(stderr, "matrix: " + job.toolchain + ": " + outcome(done) + "\n");
    if (json) put(stdout, result_json(job, done));
  }
  const int status = failed.empty() ? EXIT_OK : EXIT_FAILED;
  if (json) {
    report::Json counts;
    // A job adds at most one entry to `failed`, so this subtraction cannot wrap below zero.
    counts.field("toolchains", jobs.size()).field("passed", jobs.size() - failed.size());
    counts.raw("failed", report::json_list(failed));
    return cli::Output{status, report::Json().raw("summary", counts.object()).line(), ""};
  }
  std::string summary = "matrix: " + std::to_string(jobs.size() - failed.size()) + " of " +
                        std::to_string(jobs.size()) + (jobs.size() == 1 ? " toolchain" : " toolchains") + " passed";
  // With three jobs of which a and b failed, the line reads "matrix: 1 of 3 toolchains passed;
  // failed: a, b".
  for (size_t k = 0; k < failed.size(); ++k) summary += (k == 0 ? "; failed: " : ", ") + failed[k];
  return cli::Output{status, "", summary + "\n"};
}

}  // namespace cairnmark::matrix_run
