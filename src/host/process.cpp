/*
 * Runs a command as a child process, on request collecting its standard output, and splits a
 * command line into words. A run goes in a fixed order: spawn, drain the pipe, wait, decode the
 * status. The splitter knows quotes but treats backslashes, `$` and `*` as plain characters.
 */
#include "process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace cairnmark::process {

namespace {

// Closes what it holds when it goes.
struct Pipe {
  int fds[2] = {-1, -1};
  ~Pipe() {
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
};

}  // namespace

Result<Finished, std::string> run(const std::vector<std::string>& argv, bool capture, bool quiet) {
  if (argv.empty()) return std::string("no command");
  std::vector<char*> args;
  // The pointers borrow from `argv`, whose strings must stay unchanged until the spawn returns.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  Pipe out;
  if (capture && pipe(out.fds) != 0) return std::string("cannot make a pipe: ") + std::strerror(errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (capture) {
    posix_spawn_file_actions_adddup2(&actions, out.fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, out.fds[0]);
  }
  if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns its error number, so the message reads `spawned` and not errno.
  if (spawned != 0) return "cannot run `" + argv[0] + "`: " + std::strerror(spawned);

  Finished done{0, 0, ""};
  if (capture) {
    // While the parent holds a write end, read never reports end of file. The -1 stops ~Pipe from
    // closing the same number twice.
    close(out.fds[1]);
    out.fds[1] = -1;
    char buffer[65536];
    // Drained before waitpid: a child blocked on a full pipe would never exit.
    for (;;) {
      const ssize_t n = read(out.fds[0], buffer, sizeof buffer);
      if (n > 0) {
        done.out.append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::string("cannot wait for `") + argv[0] + "`";
  }
  // Exit code 3 gives status 3 and signal 0; death by signal 9 gives status -1 and signal 9.
  done.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  done.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return done;
}

Result<std::vector<std::string>, std::string> split_words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (char c : line) {
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else if (c == '\'' || c == '"') {
      quote = c;
      // Set at the quote itself, so `''` yields an empty word; `a"b c"d` stays one word, `ab cd`.
      in_word = true;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (quote != 0) return std::string("unterminated ") + (quote == '\'' ? "'" : "\"") + " in the command";
  if (in_word) words.push_back(word);
  if (words.empty()) return std::string("the command is empty");
  return words;
}

}  // namespace cairnmark::process
