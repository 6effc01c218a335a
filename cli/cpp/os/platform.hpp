// What the tool asks of the operating system, with one branch for POSIX and
// one for Windows: files read whole and replaced atomically, programs run
// from an argument vector, environment variables set, and paths as the tool
// holds them (UTF-8 text) joined, compared and handed to the OS. The rest of
// the tool reaches the OS only through this and the standard library
// (std::filesystem lists directories and tells what a path is).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "result.hpp"

namespace cairnmark::platform {

// ---- Paths ------------------------------------------------------------------

// The tool's paths are UTF-8 text, `/` or (on Windows) `\` between parts.
// `native` makes one a path the OS reads (on Windows, wide characters);
// `utf8` turns one back, with its separators as they are.
std::filesystem::path native(const std::string& path);
std::string utf8(const std::filesystem::path& path);
// The same with `/` between its parts.
std::string generic_utf8(const std::filesystem::path& path);

// Whether `c` separates the parts of a path here: `/`, and also `\` on Windows.
bool is_separator(char c);

// `relative` under `dir`, joined with one `/` (which Windows reads too).
std::string join(const std::string& dir, const std::string& relative);

// The part of `path` below `dir`, `/`-separated; "" when they are the same
// path, nothing when `path` is not below `dir`. Parts are compared as text,
// with either separator on Windows and, there, ASCII letters of any case.
std::optional<std::string> below(const std::string& path, const std::string& dir);

// The directory that holds `path`: all before its last separator ("" when
// there is none; the root, `/` or `C:\`, for a file in it).
std::string parent(const std::string& path);

// ---- Files ------------------------------------------------------------------

struct ReadFailure {
  enum class Kind { Os, NotRegular, TooLarge };
  Kind kind;
  std::string reason;  // for Os: the OS's reason ("Permission denied")
  uint64_t size = 0;   // for TooLarge: the file's size
};

// The bytes of the regular file `path`, when it holds at most `max_size`.
// The open never blocks (a FIFO in the file's place is refused, not waited
// on), nothing is translated (no text mode) and the file is not left open
// to programs run later.
Result<std::string, ReadFailure> read_regular(const std::string& path, uint64_t max_size);

// Writes `text` to `path` through a temporary file in its directory renamed
// over it, so that readers see the old bytes or the new, never a part; the
// file keeps its permissions (on POSIX, its mode). Fails with what could not
// be done and the OS's reason.
Result<void, std::string> replace(const std::string& path, const std::string& text);

// Writes `text` over the file `path` itself, so that every hard link to it
// sees the new text (a rename would leave the other links with the old).
// The old bytes are first copied beside it, to `path` BACKUP_INFIX <pid>,
// and that copy flushed to disk; the file's new bytes are flushed too
// before the copy goes. A run cut short in between leaves the copy, from
// which the next run puts the old text back: so the file ends with its old
// text or its new, never a mix.
Result<void, std::string> overwrite(const std::string& path, const std::string& text);

// What `replace` and `overwrite` put beside a file while they write it,
// followed by the writing process's id: `replace`'s temporary file (the new
// text, not yet renamed) and `overwrite`'s copy of the old text.
inline constexpr const char* TEMPORARY_INFIX = ".cairnmark-fix.";
inline constexpr const char* BACKUP_INFIX = ".cairnmark-backup.";

// What a file is on disk, every symbolic link followed.
struct Status {
  uint32_t mode;   // POSIX permission bits; on Windows 0444 when read-only, else 0666
  uint64_t links;  // its hard links
  bool writable;   // its permissions let this user write it, as an editor
                   // decides: the bits of the user's class (owner, group,
                   // others), any write bit for root; on Windows, not read-only
};
// Fails with the OS's reason.
Result<Status, std::string> status(const std::string& path);

// How a user makes a read-only file writable, in this system's words.
#ifdef _WIN32
inline constexpr const char* MAKE_WRITABLE = "clear its read-only attribute";
#else
inline constexpr const char* MAKE_WRITABLE = "chmod u+w";
#endif

// Which file `path` is, through symbolic links: two paths with the same
// identity are one file (a link and its target, or two hard links).
struct Identity {
  uint64_t device = 0;
  uint64_t file = 0;
  bool operator<(const Identity& o) const { return device != o.device ? device < o.device : file < o.file; }
  bool operator==(const Identity& o) const { return device == o.device && file == o.file; }
};
std::optional<Identity> identity(const std::string& path);

// Whether `path` itself is a symbolic link.
bool is_symbolic_link(const std::string& path);

// The absolute path of the file `path` leads to, every symbolic link
// followed; empty when it leads nowhere.
std::string real_path(const std::string& path);

// Whether `path` is absolute: from `/`; on Windows from a drive (`C:\`) or
// a share (`\\server\`).
bool is_absolute(const std::string& path);

// ---- Programs ---------------------------------------------------------------

struct Exit {
  int status;       // the exit status, when it exited; -1 when a signal ended it
  int signal;       // the signal that ended it (POSIX only), or 0 when it exited
  std::string out;  // its standard output, when captured
};

// Runs `argv` without a shell, argv[0] looked up in PATH when it holds no
// separator (never in the current directory), with this process's
// environment and directory. Its standard output is captured when `capture`
// (else shared with ours), its standard error goes nowhere when `quiet`.
// Fails with the reason it could not start.
Result<Exit, std::string> run(const std::vector<std::string>& argv, bool capture, bool quiet);

// `argv` as one Windows command line, each word quoted so that the C
// runtime's parser (and CommandLineToArgvW) gives the same words back.
std::string command_line(const std::vector<std::string>& argv);

// This process's id, and whether the process `id` is running (one this
// user may not signal counts as running).
uint64_t process_id();
bool process_running(uint64_t id);

// ---- Environment and standard streams ---------------------------------------

// Sets the variable `name` for this process and the programs it runs, or
// removes it when `value` is nothing.
void set_env(const char* name, const std::optional<std::string>& value);

// The variable `name`, or nothing when it is not set.
std::optional<std::string> get_env(const char* name);

// Makes stdout and stderr write bytes as they are: on Windows, no `\r`
// added before each `\n`, as Rust's own output does. Nothing elsewhere.
void binary_stdio();

}  // namespace cairnmark::platform
