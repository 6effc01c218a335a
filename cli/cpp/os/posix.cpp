// os/platform.hpp on POSIX: files read and replaced, programs run, the
// environment. Compiled empty on Windows.

#ifndef _WIN32

#include "os/platform.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. `run` hands it to posix_spawnp, so a child gets
// the environment as `set_env` has left it by then.
extern char** environ;

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cairnmark::platform {

// ---- POSIX ------------------------------------------------------------------

namespace {

std::string os_reason(int error) { return std::strerror(error); }

// Closes what it holds when it goes.
struct Pipe {
  // -1 marks an end that is not held. `run` puts it back after closing an end by hand, so the
  // destructor does not close that number a second time.
  int fds[2] = {-1, -1};
  ~Pipe() {
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
};

}  // namespace

std::filesystem::path native(const std::string& path) { return std::filesystem::path(path); }

std::string utf8(const std::filesystem::path& path) { return path.native(); }

std::string generic_utf8(const std::filesystem::path& path) { return path.generic_string(); }

// The checks use the open descriptor, not the path, so the file examined is the one read even if
// the path is replaced meanwhile. A file of exactly `max_size` bytes is accepted.
Result<std::string, ReadFailure> read_regular(const std::string& path, uint64_t max_size) {
  // Non-blocking, so that a FIFO put in the file's place cannot block the
  // open; it is then refused as not a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return ReadFailure{ReadFailure::Kind::Os, os_reason(errno)};
  struct stat info {};
  std::optional<ReadFailure> failure;
  std::string text;
  if (::fstat(fd, &info) != 0) {
    failure = ReadFailure{ReadFailure::Kind::Os, os_reason(errno)};
  } else if (!S_ISREG(info.st_mode)) {
    failure = ReadFailure{ReadFailure::Kind::NotRegular, ""};
  } else if (static_cast<uint64_t>(info.st_size) > max_size) {
    failure = ReadFailure{ReadFailure::Kind::TooLarge, "", static_cast<uint64_t>(info.st_size)};
  } else {
    // The size seen by fstat bounds the read: bytes appended later are left out.
    text.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::read(fd, &text[done], text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failure = ReadFailure{ReadFailure::Kind::Os, os_reason(errno)};
        break;
      }
      if (n == 0) break;  // the file shrank
      done += static_cast<size_t>(n);
    }
    // Drops the zero bytes that resize added past what was really read.
    text.resize(done);
  }
  ::close(fd);
  if (failure) return *failure;
  return text;
}

// Writes a sibling file and renames it over `path`, so a reader sees the whole old text or the
// whole new one. The path then names a new inode: other hard links keep the old text, where
// `overwrite` would change them too.
Result<void, std::string> replace(const std::string& path, const std::string& text) {
  struct stat st {};
  const mode_t mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  // In the same directory, so the rename stays within one filesystem. The process id keeps two
  // processes apart, and O_EXCL refuses a leftover of the same name.
  const std::string temporary = path + TEMPORARY_INFIX + std::to_string(getpid());
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return "cannot create " + temporary + ": " + os_reason(errno);
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The reason is taken first, because close and unlink may change errno.
      const std::string why = os_reason(errno);
      close(fd);
      unlink(temporary.c_str());
      return "cannot write " + temporary + ": " + why;
    }
    written += static_cast<size_t>(n);
  }
  // No fsync: the rename makes the change all or nothing for this process
  // and any other; only a crash of the whole system can leave less.
  if (close(fd) != 0) {
    // Some filesystems report a failed write only at close, so the rename waits until close has
    // succeeded.
    const std::string why = os_reason(errno);
    unlink(temporary.c_str());
    return "cannot write " + temporary + ": " + why;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string why = os_reason(errno);
    unlink(temporary.c_str());
    return "cannot replace " + path + ": " + why;
  }
  return {};
}

namespace {

// Writes all of `text` to `fd`; fails with the OS's reason.
std::optional<std::string> write_all(int fd, const std::string& text) {
  // write may take fewer bytes than asked, so the loop goes on from the count so far. It starts at
  // the descriptor's current offset.
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_reason(errno);
    written += static_cast<size_t>(n);
  }
  return std::nullopt;
}

// The file `path` created (never over another) with `text`, on disk before
// this returns.
std::optional<std::string> write_synced(const std::string& path, const std::string& text) {
  // Mode 0600 lets only the owner read the copy, whatever the mode of the file it came from.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return os_reason(errno);
  std::optional<std::string> failure = write_all(fd, text);
  if (!failure && ::fsync(fd) != 0) failure = os_reason(errno);
  // close runs in every case, but an earlier failure keeps its own reason.
  if (::close(fd) != 0 && !failure) failure = os_reason(errno);
  // O_EXCL means this call created the file, so removing it cannot destroy an older one.
  if (failure) ::unlink(path.c_str());
  return failure;
}

}  // namespace

// Writes into the existing file, so its inode, owner and hard links stay and a symbolic link is
// followed. This is not atomic, so the old text is first synced to a backup, which is removed on
// success or after a complete restore.
Result<void, std::string> overwrite(const std::string& path, const std::string& text) {
  Result<std::string, ReadFailure> old = read_regular(path, UINT64_MAX);
  if (!old.ok()) return "cannot read " + path + ": " + old.error().reason;
  const std::string backup = path + BACKUP_INFIX + std::to_string(getpid());
  if (std::optional<std::string> why = write_synced(backup, old.value())) {
    return "cannot keep the old text of " + path + " in " + backup + ": " + *why;
  }
  // No O_TRUNC: the old bytes stay until they are written over, and ftruncate cuts the rest
  // afterwards.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    const std::string why = os_reason(errno);
    ::unlink(backup.c_str());
    return "cannot write " + path + ": " + why;
  }
  std::optional<std::string> failure = write_all(fd, text);
  // Needed when the new text is shorter: 60 bytes written over 100 would leave 40 old ones at the
  // end.
  if (!failure && ftruncate(fd, static_cast<off_t>(text.size())) != 0) failure = os_reason(errno);
  if (!failure && ::fsync(fd) != 0) failure = os_reason(errno);
  if (::close(fd) != 0 && !failure) failure = os_reason(errno);
  if (failure) {
    // Half written: the old text goes back, and the copy with it once it has.
    const int again = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    // A new descriptor starts at offset 0 again. write_all returns a value only on failure, hence
    // the `!`; the backup may go only after the fsync.
    const bool restored = again >= 0 && !write_all(again, old.value()) &&
                          ftruncate(again, static_cast<off_t>(old.value().size())) == 0 && ::fsync(again) == 0;
    if (again >= 0) ::close(again);
    if (restored) ::unlink(backup.c_str());
    return "cannot write " + path + ": " + *failure +
           (restored ? "" : "; its old text is in " + backup);
  }
  ::unlink(backup.c_str());
  return {};
}

namespace {

bool in_group(gid_t group) {
  // Checked apart, since getgroups need not list the effective group.
  if (getegid() == group) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const int got = getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, group) != groups.begin() + got;
}

// Not access(), which lets root write anything.
bool writable_by_mode(const struct stat& st) {
  const uid_t user = geteuid();
  if (user == 0) return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  // Only the first class that matches counts. With mode 0464 the owner is refused although the
  // group may write.
  if (user == st.st_uid) return (st.st_mode & S_IWUSR) != 0;
  if (in_group(st.st_gid)) return (st.st_mode & S_IWGRP) != 0;
  return (st.st_mode & S_IWOTH) != 0;
}

}  // namespace

Result<Status, std::string> status(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return os_reason(errno);
  // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
  return Status{static_cast<uint32_t>(st.st_mode & 07777), static_cast<uint64_t>(st.st_nlink), writable_by_mode(st)};
}

std::optional<Identity> identity(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  // Device and inode together name one file, so two paths linked to it compare alike.
  return Identity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

bool is_symbolic_link(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::string real_path(const std::string& path) {
  // With a null buffer realpath allocates the result, which must be freed here.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return "";
  std::string out = resolved;
  std::free(resolved);
  return out;
}

Result<Exit, std::string> run(const std::vector<std::string>& argv, bool capture, bool quiet) {
  if (argv.empty()) return std::string("no command");
  std::vector<char*> args;
  // The pointers borrow from the strings in `argv`, which outlive the spawn. The const_cast is
  // there because posix_spawnp takes `char*`.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  Pipe out;
  if (capture && pipe(out.fds) != 0) return "cannot make a pipe: " + os_reason(errno);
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
  // posix_spawnp returns the error number itself instead of setting errno.
  if (spawned != 0) return "cannot run `" + argv[0] + "`: " + os_reason(spawned);

  Exit done{0, 0, ""};
  if (capture) {
    // While we hold a writing end, read would never report the end and the loop below would hang.
    close(out.fds[1]);
    out.fds[1] = -1;
    char buffer[65536];
    // The pipe is drained before waitpid: a child that filled it would block on writing while we
    // waited for it to exit.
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
    if (errno != EINTR) return "cannot wait for `" + argv[0] + "`: " + os_reason(errno);
  }
  // Exit code 3 gives status 3 and signal 0; a child killed by signal 9 gives status -1 and signal
  // 9.
  done.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  done.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return done;
}

void set_env(const char* name, const std::optional<std::string>& value) {
  if (value) {
    // An empty string sets the variable to empty; only a missing value removes it.
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

std::optional<std::string> get_env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

uint64_t process_id() { return static_cast<uint64_t>(getpid()); }

bool process_running(uint64_t id) {
  // kill treats 0 as our own process group and negative ids as groups, so ids that would turn into
  // those are refused.
  if (id == 0 || id > static_cast<uint64_t>(INT32_MAX)) return false;
  // Signal 0 sends nothing and only checks. EPERM means the process exists but is not ours to
  // signal.
  return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

void binary_stdio() {}

}  // namespace cairnmark::platform

#endif  // !_WIN32
