// os/platform.hpp on Windows: UTF-8 paths as wide ones, files read and
// replaced, programs found and run, the environment. Compiled empty elsewhere.

#ifdef _WIN32

#include "os/platform.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cairnmark::platform {

// ---- Windows ----------------------------------------------------------------

namespace {

// The first call measures, the second fills. Empty text returns early because the API rejects a
// length of 0. With no flags set, invalid UTF-8 is replaced by U+FFFD instead of failing.
std::wstring wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], length);
  return out;
}

// The reverse of `wide`, with the same two calls and the same early return for empty text.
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
  // The system allocates the buffer, which LocalFree releases below. IGNORE_INSERTS leaves
  // placeholders such as %1 as they are, since no arguments are passed for them.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // A code the system has no text for still gives something readable, such as "error 12345".
  std::string text = length > 0 ? narrow(std::wstring(buffer, length)) : "error " + std::to_string(code);
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// To be called right after the failing call, since later API calls may change the last error.
// Callers that must clean up store the text first.
std::string last_reason() { return os_reason(GetLastError()); }

// Closes what it holds when it goes.
struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  Handle() = default;
  explicit Handle(HANDLE handle) : h(handle) {}
  // Not copyable: two owners would close the same handle twice.
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  void reset() {
    // Both values mean "none": CreateFileW fails with INVALID_HANDLE_VALUE, while other calls use
    // null. Resetting twice does no harm.
    if (h != INVALID_HANDLE_VALUE && h != nullptr) CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
  }
  bool valid() const { return h != INVALID_HANDLE_VALUE && h != nullptr; }
};

bool has_extension(const std::string& name) {
  for (size_t i = name.size(); i > 0; --i) {
    // Scanning from the end, a separator met before any dot ends the search: `git.exe` has an
    // extension, `a.b/git` has none.
    if (is_separator(name[i - 1])) return false;
    if (name[i - 1] == '.') return true;
  }
  return false;
}

bool is_file(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(wide(path).c_str());
  // A directory called `git.exe` does not count as a program.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The file `name` names as a program: itself, or with `.exe` or `.com`
// added when it has no extension.
std::optional<std::string> as_program(const std::string& name) {
  // A name with an extension is tried only as it stands: `tool.v2` is not looked for as
  // `tool.v2.exe`.
  if (has_extension(name)) return is_file(name) ? std::optional<std::string>(name) : std::nullopt;
  for (const char* extension : {".exe", ".com"}) {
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
    // One separator or colon turns the PATH search off altogether, so a miss here is final.
    if (is_separator(c) || c == ':') return as_program(name);
  }
  const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  std::wstring path(size, L'\0');
  // The first call's size counts the closing null and the second's result does not, so this resize
  // drops it. An unset PATH leaves `dirs` empty and nothing is found.
  if (size > 0) path.resize(GetEnvironmentVariableW(L"PATH", &path[0], size));
  const std::string dirs = narrow(path);
  // For `C:\a;C:\b`, 9 characters long, entries start at 0 and 5; then `at` becomes 10 and the
  // loop ends.
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = dirs.find(';', at);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(at, end - at);
    // PATH entries may be quoted; the quotes are not part of the directory's name.
    if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"') dir = dir.substr(1, dir.size() - 2);
    // An empty entry, as in `a;;b`, is skipped, so it cannot stand for the current directory.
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
  // TRUE makes the copy inheritable whether or not our own handle is. The caller owns the copy and
  // must close it.
  if (!DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    return INVALID_HANDLE_VALUE;
  }
  return copy;
}

}  // namespace

// A path built from a narrow string would be read in the system's code page, so UTF-8 is widened
// first.
std::filesystem::path native(const std::string& path) { return std::filesystem::path(wide(path)); }

std::string utf8(const std::filesystem::path& path) { return narrow(path.native()); }

std::string generic_utf8(const std::filesystem::path& path) { return narrow(path.generic_wstring()); }

// All checks and reads go through one handle, so they concern the same file, and `Handle` closes
// it on every return.
Result<std::string, ReadFailure> read_regular(const std::string& path, uint64_t max_size) {
  // Backup semantics, so that a directory opens and is refused below as
  // not a regular file rather than failing as access denied.
  Handle file(CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return ReadFailure{ReadFailure::Kind::Os, last_reason()};
  BY_HANDLE_FILE_INFORMATION info{};
  // Refuses pipes, consoles and devices such as NUL before file information is asked for.
  if (GetFileType(file.h) != FILE_TYPE_DISK) return ReadFailure{ReadFailure::Kind::NotRegular, ""};
  if (!GetFileInformationByHandle(file.h, &info)) return ReadFailure{ReadFailure::Kind::Os, last_reason()};
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return ReadFailure{ReadFailure::Kind::NotRegular, ""};
  // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301.
  const uint64_t size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > max_size) return ReadFailure{ReadFailure::Kind::TooLarge, "", size};
  std::string text(static_cast<size_t>(size), '\0');
  size_t done = 0;
  while (done < text.size()) {
    // ReadFile counts in 32 bits, so larger files are read in pieces of at most 1 GiB; 2.5 GiB
    // takes at least three calls.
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
  // A sibling of `path`, so the move stays on one volume. CREATE_NEW below refuses an existing
  // file of this name.
  const std::string temporary = path + TEMPORARY_INFIX + std::to_string(GetCurrentProcessId());
  const std::wstring wide_temporary = wide(temporary);
  // `attributes` is 0 when the old file had none of the four kept bits; NORMAL is how Windows
  // spells "none set".
  Handle file(CreateFileW(wide_temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes, nullptr));
  if (!file.valid()) return "cannot create " + temporary + ": " + last_reason();
  size_t written = 0;
  while (written < text.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - written, 1u << 30));
    DWORD n = 0;
    if (!WriteFile(file.h, text.data() + written, chunk, &n, nullptr)) {
      const std::string why = last_reason();
      // Opened with no sharing, the file cannot be deleted until this handle is closed. The reason
      // is saved before that.
      file.reset();
      DeleteFileW(wide_temporary.c_str());
      return "cannot write " + temporary + ": " + why;
    }
    written += n;
  }
  // The move, too, needs the handle closed.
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
  // An `access` of 0 is enough to query a file without reading or writing it, as `status`,
  // `identity` and `real_path` do. Directories open only with backup semantics.
  return CreateFileW(wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

namespace {

// Writes all of `text` to the start of `file` and ends it there, on disk
// before this returns; fails with the OS's reason.
std::optional<std::string> write_whole(HANDLE file, const std::string& text) {
  LARGE_INTEGER start{};
  // Back to the start, because `overwrite` calls this again on the same handle after a write that
  // stopped partway.
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return last_reason();
  size_t written = 0;
  while (written < text.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - written, 1u << 30));
    DWORD n = 0;
    if (!WriteFile(file, text.data() + written, chunk, &n, nullptr)) return last_reason();
    written += n;
  }
  // SetEndOfFile cuts at the current position, which removes the tail of a longer old text.
  if (!SetEndOfFile(file) || !FlushFileBuffers(file)) return last_reason();
  return std::nullopt;
}

}  // namespace

// The file itself is kept and rewritten, so its attributes, access rights and hard links stay,
// unlike in `replace`. The old text is on disk in the backup before the first byte of `path`
// changes.
Result<void, std::string> overwrite(const std::string& path, const std::string& text) {
  Result<std::string, ReadFailure> old = read_regular(path, UINT64_MAX);
  if (!old.ok()) return "cannot read " + path + ": " + old.error().reason;
  const std::string backup = path + BACKUP_INFIX + std::to_string(GetCurrentProcessId());
  const std::wstring wide_backup = wide(backup);
  {
    // The enclosing block closes this handle at its end. It shares nothing, so the DeleteFileW
    // calls further down would fail if it were still open.
    Handle copy(CreateFileW(wide_backup.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!copy.valid()) return "cannot keep the old text of " + path + " in " + backup + ": " + last_reason();
    if (std::optional<std::string> why = write_whole(copy.h, old.value())) {
      copy.reset();
      DeleteFileW(wide_backup.c_str());
      return "cannot keep the old text of " + path + " in " + backup + ": " + *why;
    }
  }
  // Opening does not truncate, so a failure here has left `path` as it was and the backup can go.
  Handle file(open_existing(path, GENERIC_WRITE));
  if (!file.valid()) {
    const std::string why = last_reason();
    DeleteFileW(wide_backup.c_str());
    return "cannot write " + path + ": " + why;
  }
  if (std::optional<std::string> why = write_whole(file.h, text)) {
    // Half written: the old text goes back, and the copy with it once it has.
    const bool restored = !write_whole(file.h, old.value());
    // If restoring failed, the backup holds the only full copy of the old text, so it stays and
    // the message names it.
    if (restored) DeleteFileW(wide_backup.c_str());
    return "cannot write " + path + ": " + *why + (restored ? "" : "; its old text is in " + backup);
  }
  file.reset();
  DeleteFileW(wide_backup.c_str());
  return {};
}

Result<Status, std::string> status(const std::string& path) {
  Handle file(open_existing(path, 0));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file.valid() || !GetFileInformationByHandle(file.h, &info)) return last_reason();
  const bool read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  // There are no POSIX mode bits here, so they are made up from the read-only attribute: 0444 or
  // 0666. Access control lists are not looked at.
  return Status{read_only ? 0444u : 0666u, info.nNumberOfLinks, !read_only};
}

std::optional<Identity> identity(const std::string& path) {
  Handle file(open_existing(path, 0));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file.valid() || !GetFileInformationByHandle(file.h, &info)) return std::nullopt;
  // Volume serial number and file index play the part of device and inode on POSIX: hard links to
  // one file give the same pair.
  return Identity{info.dwVolumeSerialNumber, (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool is_symbolic_link(const std::string& path) {
  WIN32_FIND_DATAW data{};
  // FindFirstFileW describes the link itself, not its target.
  HANDLE found = FindFirstFileW(wide(path).c_str(), &data);
  if (found == INVALID_HANDLE_VALUE) return false;
  FindClose(found);
  // dwReserved0 holds the reparse tag only when the reparse attribute is set. Junctions carry
  // another tag and so give false.
  return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && data.dwReserved0 == IO_REPARSE_TAG_SYMLINK;
}

std::string real_path(const std::string& path) {
  Handle file(open_existing(path, 0));
  if (!file.valid()) return "";
  std::wstring out(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(file.h, &out[0], static_cast<DWORD>(out.size()), FILE_NAME_NORMALIZED);
  // On success the length leaves out the closing null; when the buffer is too small it is the size
  // needed with the null. So a length that reaches the buffer's size means another try.
  if (length >= out.size()) {
    out.resize(length);
    length = GetFinalPathNameByHandleW(file.h, &out[0], static_cast<DWORD>(out.size()), FILE_NAME_NORMALIZED);
  }
  // 0 is a failure; a length still too large means the name grew between the two calls.
  if (length == 0 || length >= out.size()) return "";
  out.resize(length);
  // The name comes as \\?\C:\... or \\?\UNC\server\...: the plain form.
  if (out.compare(0, 8, L"\\\\?\\UNC\\") == 0) return "\\\\" + narrow(out.substr(8));
  // Must come after the UNC test, whose prefix begins with these same four characters. `\\?\C:\a`
  // becomes `C:\a`.
  if (out.compare(0, 4, L"\\\\?\\") == 0) return narrow(out.substr(4));
  return narrow(out);
}

Result<Exit, std::string> run(const std::vector<std::string>& argv, bool capture, bool quiet) {
  if (argv.empty()) return std::string("no command");
  // Resolved here and passed to CreateProcessW as the application name, which keeps that call from
  // searching by itself.
  const std::optional<std::string> program = find_program(argv[0]);
  if (!program) return "cannot run `" + argv[0] + "`: " + os_reason(ERROR_FILE_NOT_FOUND);

  // TRUE makes handles created with this inheritable: both pipe ends and NUL.
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle out_read, out_write;
  if (capture) {
    if (!CreatePipe(&out_read.h, &out_write.h, &inherited, 0)) return "cannot make a pipe: " + last_reason();
    // The child needs only the writing end, so the reading end is taken out of inheritance again.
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
  // Makes the child use the three handles below; one we do not have is passed as null.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.valid() ? in.h : nullptr;
  startup.hStdOutput = out_write.valid() ? out_write.h : nullptr;
  startup.hStdError = err.valid() ? err.h : nullptr;
  // CreateProcessW may write into its command line, so it gets a buffer of its own.
  std::wstring line = wide(command_line(argv));
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(wide(*program).c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &child)) {
    return "cannot run `" + argv[0] + "`: " + last_reason();
  }
  // Both returned handles are ours to close; closing them does not end the child.
  Handle process(child.hProcess);
  Handle thread(child.hThread);
  // Only the child may hold the pipe's writing end, so that reading ends
  // when it exits.
  out_write.reset();
  in.reset();
  err.reset();

  Exit done{0, 0, ""};
  if (capture) {
    char buffer[65536];
    // The loop also ends when ReadFile fails, which is how a pipe with no writers left reports its
    // end. Draining it before the wait keeps a child with much output from blocking.
    DWORD n = 0;
    while (ReadFile(out_read.h, buffer, sizeof buffer, &n, nullptr) && n > 0) done.out.append(buffer, n);
  }
  DWORD code = 0;
  if (WaitForSingleObject(process.h, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(process.h, &code)) {
    return "cannot wait for `" + argv[0] + "`: " + last_reason();
  }
  // Windows has no ending signals, so `signal` stays 0 and a crash shows in the status: 0xC0000005
  // becomes -1073741819.
  done.status = static_cast<int>(code);
  return done;
}

void set_env(const char* name, const std::optional<std::string>& value) {
  // The C runtime's copy (which getenv reads) and the process's (which
  // programs run later inherit) change together; "" removes the variable.
  _putenv_s(name, value ? value->c_str() : "");
}

std::optional<std::string> get_env(const char* name) {
  const DWORD size = GetEnvironmentVariableW(wide(name).c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD got = GetEnvironmentVariableW(wide(name).c_str(), &value[0], size);
  // A set but empty variable gives 0 here and counts as unset, matching `set_env`, where ""
  // removes. `got >= size` means the value grew between the calls.
  if (got == 0 || got >= size) return std::nullopt;
  value.resize(got);
  return narrow(value);
}

uint64_t process_id() { return GetCurrentProcessId(); }

bool process_running(uint64_t id) {
  // Process ids are 32-bit here; a larger number would be cut by the cast and name some other
  // process.
  if (id == 0 || id > 0xffffffffull) return false;
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
  // Access denied means that the process exists but may not be opened.
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  // A process object can outlive its process while handles to it are open, so opening it proves
  // nothing. It becomes signalled at exit, and a timeout therefore means still running.
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

void binary_stdio() {
  // In text mode the C runtime would write each "\n" as "\r\n".
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace cairnmark::platform

#endif  // _WIN32
