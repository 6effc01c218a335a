/*
 * Gives the tool one set of calls on the operating system, written twice, for Windows and for
 * POSIX, with the path-text helpers and the command-line quoting shared above the split. Paths
 * travel as UTF-8 strings; the Windows half turns them into wide characters just before a system
 * call and turns results back, while the POSIX half passes the bytes on as they are. Failures come
 * back as values carrying the system's own reason, so that reason is fetched before any cleanup
 * call can replace it. Running a program follows one order in both halves: start the child, let go
 * of our copy of the pipe's writing end, read until the end, then wait.
 */
#include "os/platform.hpp"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The program must declare this itself under POSIX; run hands it to posix_spawnp so that the child
// gets this process's environment.
extern char** environ;
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cairnmark::platform {

// ---- Paths (the parts common to both) ---------------------------------------

bool is_separator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

// An empty side gives the other one back unchanged, so joining to "" never makes a path that
// starts at the root. A separator already at the end of dir is reused: "/" and "a" give "/a", not
// "//a".
std::string join(const std::string& dir, const std::string& relative) {
  if (dir.empty()) return relative;
  if (relative.empty()) return dir;
  return is_separator(dir.back()) ? dir + relative : dir + "/" + relative;
}

namespace {

// On Windows the two separators count as equal, so "a\b" matches "a/b".
bool same_char(char a, char b) {
  if (is_separator(a) && is_separator(b)) return true;
#ifdef _WIN32
  // Folds A to Z only, without the locale, so the bytes of a UTF-8 character outside ASCII have to
  // match exactly.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(a) == lower(b);
#else
  return a == b;
#endif
}

}  // namespace

// Compares dir with the front of path character by character, then cleans up what remains. With
// dir "a/b", the path "a/b//c/" leaves "c" and "a/b" itself leaves "". An empty dir holds nothing.
std::optional<std::string> below(const std::string& path, const std::string& dir) {
  size_t d = dir.size();
  if (d == 0) return std::nullopt;
  while (d > 1 && is_separator(dir[d - 1])) --d;  // "a/b/" is "a/b", "/" stays
  if (path.size() < d) return std::nullopt;
  for (size_t i = 0; i < d; ++i) {
    if (!same_char(path[i], dir[i])) return std::nullopt;
  }
  size_t rest = d;
  // When dir is a bare root its own last character is the separator, so the next character of path
  // may be anything: "/a" below "/" gives "a".
  if (rest < path.size() && !is_separator(dir[d - 1])) {
    if (!is_separator(path[rest])) return std::nullopt;  // "a/bc" is not below "a/b"
  }
  while (rest < path.size() && is_separator(path[rest])) ++rest;
  std::string out = path.substr(rest);
  // Every separator becomes "/" before the loop below strips trailing ones, as that loop looks for
  // "/" alone.
  for (char& c : out) c = is_separator(c) ? '/' : c;
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

// Scans back to the last separator and cuts there: "a/b.md" gives "a", and "x.md" gives "". A
// trailing separator counts as the last one, so "a/b/" gives "a/b".
std::string parent(const std::string& path) {
  size_t at = path.size();
  while (at > 0 && !is_separator(path[at - 1])) --at;
  if (at == 0) return "";
  const size_t end = at - 1;
#ifdef _WIN32
  if (end == 2 && path[1] == ':') return path.substr(0, 3);  // the root of a drive, not its current directory
#endif
  // With end at 0 the sole separator is the root itself, so it is kept: "/x" gives "/", which
  // can't be confused with the "" of a path without a separator.
  return end == 0 ? path.substr(0, 1) : path.substr(0, end);
}

bool is_absolute(const std::string& path) {
#ifdef _WIN32
  // A drive needs the separator after its colon, since "C:x" depends on the current directory of
  // that drive. The cast keeps isalpha defined for bytes above 127.
  const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
                     is_separator(path[2]);
  return drive || (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]));
#else
  return !path.empty() && path[0] == '/';
#endif
}

// Words without blanks or quotes go in as they are, backslashes included; the others are quoted.
// An empty word becomes a pair of quotes, as it would otherwise vanish from the line, and that
// also keeps the test for a leading space right when the first word is empty.
std::string command_line(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& arg : argv) {
    if (!line.empty()) line += ' ';
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
      line += arg;
      continue;
    }
    // Inside quotes, backslashes are literal except before a quote, where
    // 2n of them stand for n and 2n + 1 for n and the quote itself.
    line += '"';
    // Counts the backslashes not yet written, because how many to write depends on the character
    // after them.
    size_t backslashes = 0;
    for (char c : arg) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      // One backslash before a quote gives 2 * 1 + 1 = 3 backslashes and then the quote; one
      // before an ordinary letter stays one.
      line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
      backslashes = 0;
      line += c;
    }
    // Backslashes at the end of the word stand before the closing quote, so they are doubled;
    // otherwise the last would escape that quote and the next word would run into this one.
    line.append(2 * backslashes, '\\');
    line += '"';
  }
  return line;
}

#ifdef _WIN32

// ---- Windows ----------------------------------------------------------------

namespace {

// Asks for the length first, then converts into a buffer of that size. The size of the text is
// passed, so no terminator is counted in the result. Empty text returns early because the call
// treats a length of zero as an error.
std::wstring wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], length);
  return out;
}

// The reverse of wide, with the same two calls and the same early return for empty text.
std::string narrow(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], length, nullptr, nullptr);
  return out;
}

// The system's text for error `code`, without the closing ".\r\n".
std::string os_reason(DWORD code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the pointer,
  // hence the cast and the LocalFree below. A code the system has no text for gives "error " and
  // the number.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length > 0 ? narrow(std::wstring(buffer, length)) : "error " + std::to_string(code);
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// The last error belongs to the thread and later calls may overwrite it, so this has to run right
// after the call that failed, before handles are closed or files deleted.
std::string last_reason() { return os_reason(GetLastError()); }

// Closes what it holds when it goes.
struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  Handle() = default;
  explicit Handle(HANDLE handle) : h(handle) {}
  // Not copyable, since two owners would close the same handle twice.
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  void reset() {
    // Both values mean "no handle": CreateFileW fails with INVALID_HANDLE_VALUE, while other calls
    // use null. Marking the handle invalid afterwards lets callers reset early and the destructor
    // run again without effect.
    if (h != INVALID_HANDLE_VALUE && h != nullptr) CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
  }
  bool valid() const { return h != INVALID_HANDLE_VALUE && h != nullptr; }
};

// Looks back from the end and stops at the first separator, so a dot in a directory's name does
// not count: "a.b/git" has no extension.
bool has_extension(const std::string& name) {
  for (size_t i = name.size(); i > 0; --i) {
    if (is_separator(name[i - 1])) return false;
    if (name[i - 1] == '.') return true;
  }
  return false;
}

bool is_file(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The file `name` names as a program: itself, or with `.exe` or `.com`
// added when it has no extension.
std::optional<std::string> as_program(const std::string& name) {
  if (has_extension(name)) return is_file(name) ? std::optional<std::string>(name) : std::nullopt;
  for (const char* extension : {".exe", ".com"}) {
    // The order matters when both exist: "git" finds git.exe before git.com.
    if (is_file(name + extension)) return name + extension;
  }
  return std::nullopt;
}

// The program `name` runs: as given when it holds a separator or a drive,
// else the first match in the directories of PATH. Unlike CreateProcess's
// own search, neither the current directory nor this program's is tried, so
// a file put in the package cannot stand in for `git`.
std::optional<std::string> find_program(const std::string& name) {
  for (char c : name) {
    // The colon catches names such as "C:git", which point to a drive without holding a separator.
    if (is_separator(c) || c == ':') return as_program(name);
  }
  const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  std::wstring path(size, L'\0');
  // The first call returned the size with the terminating null, the second returns the length
  // without it, so this resize drops the null.
  if (size > 0) path.resize(GetEnvironmentVariableW(L"PATH", &path[0], size));
  const std::string dirs = narrow(path);
  // The bound includes dirs.size() so that an empty PATH or a final ";" ends through the ordinary
  // path: the entry is empty, is skipped, and at moves past the end.
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = dirs.find(';', at);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(at, end - at);
    // An entry may be quoted, for instance to hold a ";" elsewhere in use as the separator; the
    // quotes are no part of the directory's name.
    if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"') dir = dir.substr(1, dir.size() - 2);
    // join with an empty directory would give the bare name, which the system resolves in the
    // current directory, so empty entries are skipped.
    if (!dir.empty()) {
      if (std::optional<std::string> found = as_program(join(dir, name))) return found;
    }
    at = end + 1;
  }
  return std::nullopt;
}

// An inheritable copy of one of our standard handles; invalid when we have none.
HANDLE inheritable_copy(DWORD which) {
  HANDLE own = GetStdHandle(which);
  HANDLE copy = INVALID_HANDLE_VALUE;
  if (own == INVALID_HANDLE_VALUE || own == nullptr) return copy;
  if (!DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    return INVALID_HANDLE_VALUE;
  }
  return copy;
}

}  // namespace

// Goes through wide characters because a path built on Windows from a plain std::string is read in
// the system's narrow encoding, not as UTF-8.
std::filesystem::path native(const std::string& path) { return std::filesystem::path(wide(path)); }

std::string utf8(const std::filesystem::path& path) { return narrow(path.native()); }

std::string generic_utf8(const std::filesystem::path& path) { return narrow(path.generic_wstring()); }

Result<std::string, ReadFailure> read_regular(const std::string& path, uint64_t max_size) {
  // Backup semantics, so that a directory opens and is refused below as
  // not a regular file rather than failing as access denied.
  Handle file(CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return ReadFailure{ReadFailure::Kind::Os, last_reason()};
  BY_HANDLE_FILE_INFORMATION info{};
  // Asked before the file information, so that a pipe or a device is reported as not regular
  // instead of as a failed query.
  if (GetFileType(file.h) != FILE_TYPE_DISK) return ReadFailure{ReadFailure::Kind::NotRegular, ""};
  if (!GetFileInformationByHandle(file.h, &info)) return ReadFailure{ReadFailure::Kind::Os, last_reason()};
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return ReadFailure{ReadFailure::Kind::NotRegular, ""};
  // The size comes in two 32-bit halves: high 1 and low 5 make 4294967296 + 5 = 4294967301.
  const uint64_t size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (size > max_size) return ReadFailure{ReadFailure::Kind::TooLarge, "", size};
  std::string text(static_cast<size_t>(size), '\0');
  size_t done = 0;
  while (done < text.size()) {
    // ReadFile counts in 32 bits, so a large file is read in pieces of at most 1 GiB. Reading
    // stops at the size taken above, so a file that grows meanwhile cannot exceed max_size.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1u << 30));
    DWORD n = 0;
    if (!ReadFile(file.h, &text[done], chunk, &n, nullptr)) return ReadFailure{ReadFailure::Kind::Os, last_reason()};
    if (n == 0) break;  // the file shrank
    done += n;
  }
  text.resize(done);
  return text;
}

Result<void, std::string> replace(const std::string& path, const std::string& text) {
  // The new file takes the old one's attributes but for read-only (which
  // would stop the rename); its access rights are those the directory gives.
  const DWORD old = GetFileAttributesW(wide(path).c_str());
  const DWORD attributes =
      old == INVALID_FILE_ATTRIBUTES ? FILE_ATTRIBUTE_NORMAL
                                     : (old & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                               FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
  // The temporary file lies beside the target, so the rename stays on one volume, and the process
  // id keeps two running processes from choosing the same name.
  const std::string temporary = path + ".cairnmark-fix." + std::to_string(GetCurrentProcessId());
  const std::wstring wide_temporary = wide(temporary);
  // CREATE_NEW fails when the name is already taken rather than writing over that file. The mask
  // above can leave 0, as for a file that was only read-only, and then the normal attribute is
  // passed.
  Handle file(CreateFileW(wide_temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes, nullptr));
  if (!file.valid()) return "cannot create " + temporary + ": " + last_reason();
  size_t written = 0;
  while (written < text.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - written, 1u << 30));
    DWORD n = 0;
    if (!WriteFile(file.h, text.data() + written, chunk, &n, nullptr)) {
      // Kept first, since closing and deleting may change the last error. The handle is closed
      // before the deletion because the file was opened without sharing.
      const std::string why = last_reason();
      file.reset();
      DeleteFileW(wide_temporary.c_str());
      return "cannot write " + temporary + ": " + why;
    }
    written += n;
  }
  // The handle shares nothing, so the rename would fail while it is open.
  file.reset();
  if (!MoveFileExW(wide_temporary.c_str(), wide(path).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    const std::string why = last_reason();
    DeleteFileW(wide_temporary.c_str());
    return "cannot replace " + path + ": " + why;
  }
  return {};
}

namespace {

// `path` opened for what `access` asks, every link followed; a directory
// opens too.
HANDLE open_existing(const std::string& path, DWORD access) {
  // Sharing everything keeps this open from getting in the way of other programs. An access of 0
  // is enough to query a file, even one whose contents this user may not read.
  return CreateFileW(wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

Result<void, std::string> overwrite(const std::string& path, const std::string& text) {
  Handle file(open_existing(path, GENERIC_WRITE));
  if (!file.valid()) return "cannot write " + path + ": " + last_reason();
  size_t written = 0;
  while (written < text.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - written, 1u << 30));
    DWORD n = 0;
    if (!WriteFile(file.h, text.data() + written, chunk, &n, nullptr)) return "cannot write " + path + ": " + last_reason();
    written += n;
  }
  // Cuts the file at the current position, which is text.size() after the loop: 4 new bytes over
  // 10 old ones leave 4.
  if (!SetEndOfFile(file.h)) return "cannot write " + path + ": " + last_reason();
  return {};
}

Result<Status, std::string> status(const std::string& path) {
  Handle file(open_existing(path, 0));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file.valid() || !GetFileInformationByHandle(file.h, &info)) return last_reason();
  const bool read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  return Status{read_only ? 0444u : 0666u, info.nNumberOfLinks, !read_only};
}

std::optional<Identity> identity(const std::string& path) {
  Handle file(open_existing(path, 0));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file.valid() || !GetFileInformationByHandle(file.h, &info)) return std::nullopt;
  // The file index also comes in two 32-bit halves; it is unique only within a volume, so the
  // volume's serial number goes with it.
  return Identity{info.dwVolumeSerialNumber, (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool is_symbolic_link(const std::string& path) {
  WIN32_FIND_DATAW data{};
  // The search reports the entry itself and does not follow it, unlike open_existing.
  HANDLE found = FindFirstFileW(wide(path).c_str(), &data);
  if (found == INVALID_HANDLE_VALUE) return false;
  FindClose(found);
  // dwReserved0 holds the reparse tag only when the reparse attribute is set, so that is tested
  // first. Other reparse points, such as junctions, have other tags and give false.
  return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && data.dwReserved0 == IO_REPARSE_TAG_SYMLINK;
}

std::string real_path(const std::string& path) {
  Handle file(open_existing(path, 0));
  if (!file.valid()) return "";
  std::wstring out(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(file.h, &out[0], static_cast<DWORD>(out.size()), FILE_NAME_NORMALIZED);
  // When the buffer is too small the call returns the size it needs, terminating null included;
  // when it fits, the length without the null. So a length at or above the size means one more
  // try, and after that a failure.
  if (length >= out.size()) {
    out.resize(length);
    length = GetFinalPathNameByHandleW(file.h, &out[0], static_cast<DWORD>(out.size()), FILE_NAME_NORMALIZED);
  }
  if (length == 0 || length >= out.size()) return "";
  out.resize(length);
  // The name comes as \\?\C:\... or \\?\UNC\server\...: the plain form.
  if (out.compare(0, 8, L"\\\\?\\UNC\\") == 0) return "\\\\" + narrow(out.substr(8));
  // Tested after the longer UNC form, which starts with the same four characters.
  if (out.compare(0, 4, L"\\\\?\\") == 0) return narrow(out.substr(4));
  return narrow(out);
}

Result<Exit, std::string> run(const std::vector<std::string>& argv, bool capture, bool quiet) {
  if (argv.empty()) return std::string("no command");
  const std::optional<std::string> program = find_program(argv[0]);
  if (!program) return "cannot run `" + argv[0] + "`: " + os_reason(ERROR_FILE_NOT_FOUND);

  // The last member makes handles created with this inheritable.
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle out_read, out_write;
  if (capture) {
    if (!CreatePipe(&out_read.h, &out_write.h, &inherited, 0)) return "cannot make a pipe: " + last_reason();
    // Both ends were created inheritable; the reading end is ours alone, so the child must not
    // receive it.
    SetHandleInformation(out_read.h, HANDLE_FLAG_INHERIT, 0);
  } else {
    out_write.h = inheritable_copy(STD_OUTPUT_HANDLE);
  }
  Handle in(inheritable_copy(STD_INPUT_HANDLE));
  Handle err(quiet ? CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING,
                                 0, nullptr)
                   : inheritable_copy(STD_ERROR_HANDLE));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.valid() ? in.h : nullptr;
  startup.hStdOutput = out_write.valid() ? out_write.h : nullptr;
  startup.hStdError = err.valid() ? err.h : nullptr;
  // CreateProcessW may write into the command line, so it needs a buffer of its own. The program's
  // path is passed apart, which keeps the system from searching for the first word.
  std::wstring line = wide(command_line(argv));
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(wide(*program).c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &child)) {
    return "cannot run `" + argv[0] + "`: " + last_reason();
  }
  Handle process(child.hProcess);
  Handle thread(child.hThread);
  // Only the child may hold the pipe's writing end, so that reading ends
  // when it exits.
  out_write.reset();
  in.reset();
  err.reset();

  Exit done{0, 0, ""};
  // Reading comes before waiting: a child that fills the pipe blocks until someone reads, and
  // waiting first would then never end. ReadFile fails once the last writing end is closed, which
  // ends the loop.
  if (capture) {
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(out_read.h, buffer, sizeof buffer, &n, nullptr) && n > 0) done.out.append(buffer, n);
  }
  DWORD code = 0;
  if (WaitForSingleObject(process.h, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(process.h, &code)) {
    return "cannot wait for `" + argv[0] + "`: " + last_reason();
  }
  // Exit codes are unsigned 32-bit numbers here, so one above 2147483647 comes out negative.
  done.status = static_cast<int>(code);
  return done;
}

void set_env(const char* name, const std::optional<std::string>& value) {
  // The C runtime's copy (which getenv reads) and the process's (which
  // programs run later inherit) change together; "" removes the variable.
  _putenv_s(name, value ? value->c_str() : "");
}

void binary_stdio() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

#else

// ---- POSIX ------------------------------------------------------------------

namespace {

std::string os_reason(int error) { return std::strerror(error); }

// Closes what it holds when it goes.
struct Pipe {
  // -1 marks an end that is not open. Whoever closes an end early must set it back to -1, or the
  // destructor would close that number again when it may already belong to another file.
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

Result<std::string, ReadFailure> read_regular(const std::string& path, uint64_t max_size) {
  // Non-blocking, so that a FIFO put in the file's place cannot block the
  // open; it is then refused as not a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return ReadFailure{ReadFailure::Kind::Os, os_reason(errno)};
  struct stat info {};
  // Failures are kept here rather than returned at once, so that every path reaches the close
  // below; the reason is read from errno before that.
  std::optional<ReadFailure> failure;
  std::string text;
  if (::fstat(fd, &info) != 0) {
    failure = ReadFailure{ReadFailure::Kind::Os, os_reason(errno)};
  } else if (!S_ISREG(info.st_mode)) {
    failure = ReadFailure{ReadFailure::Kind::NotRegular, ""};
  } else if (static_cast<uint64_t>(info.st_size) > max_size) {
    failure = ReadFailure{ReadFailure::Kind::TooLarge, "", static_cast<uint64_t>(info.st_size)};
  } else {
    text.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::read(fd, &text[done], text.size() - done);
      // A signal can interrupt the read before any byte arrives; that is no failure, so it tries
      // again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failure = ReadFailure{ReadFailure::Kind::Os, os_reason(errno)};
        break;
      }
      if (n == 0) break;  // the file shrank
      done += static_cast<size_t>(n);
    }
    text.resize(done);
  }
  ::close(fd);
  if (failure) return *failure;
  return text;
}

Result<void, std::string> replace(const std::string& path, const std::string& text) {
  struct stat st {};
  const mode_t mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  const std::string temporary = path + ".cairnmark-fix." + std::to_string(getpid());
  // O_EXCL makes the open fail when the name is taken, so an existing file is not written over.
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return "cannot create " + temporary + ": " + os_reason(errno);
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved before close and unlink, which may set errno themselves.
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
    // Some file systems report a failed write only at close, so the result is checked before the
    // rename puts the new file in place.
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

Result<void, std::string> overwrite(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return "cannot write " + path + ": " + os_reason(errno);
  // Doubles as the flag that stops the work: the first reason is kept, later steps are skipped,
  // and the close still runs.
  std::string failure;
  size_t written = 0;
  while (written < text.size() && failure.empty()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failure = os_reason(errno);
    if (n > 0) written += static_cast<size_t>(n);
  }
  // Done after the writing, to drop what remains of a longer old text: 4 new bytes over 10 old
  // ones leave 4.
  if (failure.empty() && ftruncate(fd, static_cast<off_t>(text.size())) != 0) failure = os_reason(errno);
  if (close(fd) != 0 && failure.empty()) failure = os_reason(errno);
  if (!failure.empty()) return "cannot write " + path + ": " + failure;
  return {};
}

namespace {

bool in_group(gid_t group) {
  // Checked apart because getgroups need not list the effective group.
  if (getegid() == group) return true;
  // A size of 0 asks only for the number of supplementary groups; the second call fills the list
  // and returns how many it stored.
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const int got = getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, group) != groups.begin() + got;
}

// Not access(), which lets root write anything.
bool writable_by_mode(const struct stat& st) {
  const uid_t user = geteuid();
  // Root counts as able to write when any class has a write bit, so a file of mode 0444 is
  // read-only even for root.
  if (user == 0) return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  // The first class that fits decides alone, as in the kernel's own check: the owner of a file of
  // mode 0466 may not write it, though group and others may.
  if (user == st.st_uid) return (st.st_mode & S_IWUSR) != 0;
  if (in_group(st.st_gid)) return (st.st_mode & S_IWGRP) != 0;
  return (st.st_mode & S_IWOTH) != 0;
}

}  // namespace

Result<Status, std::string> status(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return os_reason(errno);
  // The mask drops the file type and keeps the permission bits: 0100644 becomes 0644.
  return Status{static_cast<uint32_t>(st.st_mode & 07777), static_cast<uint64_t>(st.st_nlink), writable_by_mode(st)};
}

std::optional<Identity> identity(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return Identity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

bool is_symbolic_link(const std::string& path) {
  struct stat info {};
  // lstat looks at the link itself, so a link whose target is gone still counts.
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::string real_path(const std::string& path) {
  // Given a null buffer, realpath allocates the result, which has to be released with free once
  // copied.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return "";
  std::string out = resolved;
  std::free(resolved);
  return out;
}

Result<Exit, std::string> run(const std::vector<std::string>& argv, bool capture, bool quiet) {
  if (argv.empty()) return std::string("no command");
  std::vector<char*> args;
  // The pointers borrow the strings of argv, which outlive the call. The cast only satisfies the
  // parameter's type; the strings are not changed.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  Pipe out;
  if (capture && pipe(out.fds) != 0) return "cannot make a pipe: " + os_reason(errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (capture) {
    // These actions run in the child, in the order added: the writing end becomes its standard
    // output, then the reading end, which it has no use for, is closed.
    posix_spawn_file_actions_adddup2(&actions, out.fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, out.fds[0]);
  }
  if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number instead of setting errno.
  if (spawned != 0) return "cannot run `" + argv[0] + "`: " + os_reason(spawned);

  Exit done{0, 0, ""};
  if (capture) {
    // While this process holds a writing end the read below would never see the end of the output,
    // even after the child exits.
    close(out.fds[1]);
    out.fds[1] = -1;
    char buffer[65536];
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
  // An exit with code 3 gives status 3 and signal 0; an end by signal 9 gives status -1 and signal
  // 9.
  done.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  done.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return done;
}

void set_env(const char* name, const std::optional<std::string>& value) {
  // An empty value is still a value here: the variable stays set, to an empty string.
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

void binary_stdio() {}

#endif

}  // namespace cairnmark::platform
