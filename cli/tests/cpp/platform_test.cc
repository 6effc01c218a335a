// The OS layer of the tool, on the OS the tests run on (the same tests run
// natively and, cross-built, under Windows): paths, files read and replaced,
// programs run (through cairnmark_test_child, which prints its arguments)
// and the environment.
#include "os/platform.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace cairnmark {
namespace {

namespace fs = std::filesystem;

// ---- Paths ------------------------------------------------------------------

TEST(Platform, Below) {
  struct Case {
    const char* path;
    const char* dir;
    std::optional<std::string> below;
  };
  const std::vector<Case> cases = {
      {"/w/p/src/lib.rs", "/w/p", "src/lib.rs"},
      {"/w/p/src/lib.rs", "/w/p/", "src/lib.rs"},
      {"/w/p", "/w/p", ""},
      {"/w/p/", "/w/p", ""},
      {"/w/pq/src/lib.rs", "/w/p", std::nullopt},  // a sibling whose name starts alike
      {"/w", "/w/p", std::nullopt},
      {"/x/lib.rs", "/", "x/lib.rs"},
      {"/w/p/lib.rs", "", std::nullopt},
#ifdef _WIN32
      {"C:\\w\\p\\src\\lib.rs", "C:\\w\\p", "src/lib.rs"},
      {"c:\\W\\P\\src\\lib.rs", "C:/w/p/", "src/lib.rs"},  // drive and letters in any case
      {"C:\\w\\p/src\\lib.rs", "C:/w/p", "src/lib.rs"},
      {"C:\\lib.rs", "C:\\", "lib.rs"},
#else
      {"/w/p\\src/lib.rs", "/w/p", std::nullopt},  // a backslash is part of a name
      {"/W/P/lib.rs", "/w/p", std::nullopt},
#endif
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::below(c.path, c.dir), c.below) << c.path << " below " << c.dir;
  }
}

TEST(Platform, ParentAndJoin) {
  const std::vector<std::pair<std::string, std::string>> parents = {
      {"/w/p/Cargo.toml", "/w/p"}, {"/Cargo.toml", "/"}, {"Cargo.toml", ""}, {"p/Cargo.toml", "p"},
#ifdef _WIN32
      {"C:\\w\\p\\Cargo.toml", "C:\\w\\p"}, {"C:\\w/Cargo.toml", "C:\\w"}, {"C:\\Cargo.toml", "C:\\"},
#endif
  };
  for (const auto& [path, parent] : parents) EXPECT_EQ(platform::parent(path), parent) << path;
  EXPECT_EQ(platform::join("/w/p", "src/lib.rs"), "/w/p/src/lib.rs");
  EXPECT_EQ(platform::join("/w/p/", "src/lib.rs"), "/w/p/src/lib.rs");
  EXPECT_EQ(platform::join("", "src/lib.rs"), "src/lib.rs");
}

TEST(Platform, PathsKeepUtf8) {
  const std::string name = "d\xc3\xa9j\xc3\xa0/\xe6\x97\xa5.rs";  // déjà/日.rs
  EXPECT_EQ(platform::generic_utf8(platform::native(name)), name);
  EXPECT_EQ(platform::generic_utf8(platform::native(name).filename()), "\xe6\x97\xa5.rs");
}

// The words the C runtime reads back from a command line, on the rules
// command_line quotes for: the reference for the table below.
TEST(Platform, CommandLineQuoting) {
  struct Case {
    std::vector<std::string> argv;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{"git", "status"}, "git status"},
      {{"a b", "c\td"}, "\"a b\" \"c\td\""},
      {{""}, "\"\""},
      {{"a\\b\\"}, "a\\b\\"},                  // no quotes: backslashes as they are
      {{"a\"b"}, "\"a\\\"b\""},                // a quote escaped
      {{"a\\\"b"}, "\"a\\\\\\\"b\""},          // a backslash before a quote doubled, then the quote
      {{"a b\\"}, "\"a b\\\\\""},              // a final backslash doubled before the closing quote
      {{"x", ":(literal)src/a b.rs"}, "x \":(literal)src/a b.rs\""},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::command_line(c.argv), c.line) << c.line;
}

// ---- Files ------------------------------------------------------------------

// A fresh directory of its own, removed with what it holds.
struct TempDir {
  TempDir() {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path = fs::temp_directory_path() / ("cairnmark-platform-" + std::to_string(stamp));
    fs::create_directories(path);
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  std::string file(const std::string& name, const std::string& bytes) const {
    std::ofstream(path / name, std::ios::binary) << bytes;
    return at(name);
  }
  std::string at(const std::string& name) const { return platform::utf8(path / name); }
  fs::path path;
};

// Bytes that text mode would change: a CR LF pair, a lone CR, a NUL, and
// (for Windows' text mode) the ^Z that ends a text file.
const std::string RAW("a\r\nb\rc\0d\x1a" "e\n", 10);

std::string bytes_of(const std::string& path) {
  std::ifstream in(platform::native(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Platform, ReadsRegularFilesAsBytes) {
  TempDir dir;
  Result<std::string, platform::ReadFailure> read = platform::read_regular(dir.file("raw.rs", RAW), 100);
  ASSERT_TRUE(read.ok()) << read.error().reason;
  EXPECT_EQ(read.value(), RAW);
  // Exactly at the limit is read; a byte more is not.
  EXPECT_TRUE(platform::read_regular(dir.at("raw.rs"), RAW.size()).ok());
  Result<std::string, platform::ReadFailure> large = platform::read_regular(dir.at("raw.rs"), RAW.size() - 1);
  ASSERT_FALSE(large.ok());
  EXPECT_EQ(large.error().kind, platform::ReadFailure::Kind::TooLarge);
  EXPECT_EQ(large.error().size, RAW.size());
  // A file name that is not ASCII.
  Result<std::string, platform::ReadFailure> named =
      platform::read_regular(platform::utf8(dir.path / platform::native("\xc3\xa9t\xc3\xa9.rs")), 100);
  EXPECT_FALSE(named.ok());
  std::ofstream(dir.path / platform::native("\xc3\xa9t\xc3\xa9.rs"), std::ios::binary) << "x";
  named = platform::read_regular(platform::utf8(dir.path / platform::native("\xc3\xa9t\xc3\xa9.rs")), 100);
  ASSERT_TRUE(named.ok()) << named.error().reason;
  EXPECT_EQ(named.value(), "x");
}

TEST(Platform, RefusesWhatIsNotARegularFile) {
  TempDir dir;
  fs::create_directory(dir.path / "sub.rs");
  Result<std::string, platform::ReadFailure> directory = platform::read_regular(dir.at("sub.rs"), 100);
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error().kind, platform::ReadFailure::Kind::NotRegular);
  Result<std::string, platform::ReadFailure> missing = platform::read_regular(dir.at("missing.rs"), 100);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, platform::ReadFailure::Kind::Os);
  EXPECT_FALSE(missing.error().reason.empty());
#ifndef _WIN32
  // A FIFO nobody writes to: refused at once, not waited on.
  ASSERT_EQ(mkfifo(dir.at("fifo.rs").c_str(), 0600), 0);
  Result<std::string, platform::ReadFailure> fifo = platform::read_regular(dir.at("fifo.rs"), 100);
  ASSERT_FALSE(fifo.ok());
  EXPECT_EQ(fifo.error().kind, platform::ReadFailure::Kind::NotRegular);
#endif
}

TEST(Platform, ReplacesWholeAndLeavesNoTemporary) {
  TempDir dir;
  const std::string path = dir.file("lib.rs", "old text, longer than the new\n");
#ifndef _WIN32
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
#endif
  ASSERT_TRUE(platform::replace(path, RAW).ok());
  EXPECT_EQ(bytes_of(path), RAW);
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir.path)) {
    names.push_back(platform::utf8(entry.path().filename()));
  }
  EXPECT_EQ(names, std::vector<std::string>{"lib.rs"});
#ifndef _WIN32
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
#endif
  // A file not there yet is created.
  ASSERT_TRUE(platform::replace(dir.at("new.rs"), "new\n").ok());
  EXPECT_EQ(bytes_of(dir.at("new.rs")), "new\n");
  // A directory that does not exist: the temporary cannot be made.
  Result<void, std::string> failed = platform::replace(dir.at("missing/lib.rs"), "x");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().rfind("cannot create " + dir.at("missing/lib.rs") + ".cairnmark-fix.", 0), 0u)
      << failed.error();
}

TEST(Platform, OverwriteReachesEveryHardLink) {
  TempDir dir;
  const std::string path = dir.file("lib.rs", "a text longer than the one written over it\n");
  const std::string other = dir.at("other.rs");
  fs::create_hard_link(dir.path / "lib.rs", dir.path / "other.rs");
  Result<platform::Status, std::string> before = platform::status(path);
  ASSERT_TRUE(before.ok()) << before.error();
  EXPECT_EQ(before.value().links, 2u);
  ASSERT_TRUE(platform::identity(path) && platform::identity(other));
  EXPECT_TRUE(*platform::identity(path) == *platform::identity(other));
  EXPECT_FALSE(*platform::identity(path) == *platform::identity(dir.file("third.rs", "")));
  ASSERT_TRUE(platform::overwrite(path, RAW).ok());
  EXPECT_EQ(bytes_of(other), RAW);  // shorter: the rest is cut off
  // Replacing makes a new file: the other link keeps the old text.
  ASSERT_TRUE(platform::replace(path, "new\n").ok());
  EXPECT_EQ(bytes_of(other), RAW);
  EXPECT_EQ(platform::status(path).value().links, 1u);
  EXPECT_FALSE(platform::overwrite(dir.at("missing.rs"), "x").ok());  // nothing is created
  EXPECT_FALSE(fs::exists(dir.path / "missing.rs"));
}

TEST(Platform, OverwriteKeepsTheOldTextAsideUntilTheNewIsWritten) {
  TempDir dir;
  const std::string path = dir.file("lib.rs", "old\n");
  fs::create_hard_link(dir.path / "lib.rs", dir.path / "other.rs");
  const std::string backup = path + platform::BACKUP_INFIX + std::to_string(platform::process_id());
  // Where the copy cannot be made, nothing is written.
  fs::create_directory(platform::native(backup));
  Result<void, std::string> refused = platform::overwrite(path, "new\n");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("cannot keep the old text of"), std::string::npos) << refused.error();
  EXPECT_EQ(bytes_of(dir.at("other.rs")), "old\n");
  fs::remove(platform::native(backup));
  // Written, the copy is gone.
  ASSERT_TRUE(platform::overwrite(path, "new\n").ok());
  EXPECT_EQ(bytes_of(dir.at("other.rs")), "new\n");
  EXPECT_FALSE(fs::exists(platform::native(backup)));
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir.path)) names.push_back(platform::utf8(e.path().filename()));
  EXPECT_EQ(names.size(), 2u);
}

TEST(Platform, ProcessRunning) {
  EXPECT_TRUE(platform::process_running(platform::process_id()));
  EXPECT_FALSE(platform::process_running(0));
  EXPECT_FALSE(platform::process_running(uint64_t{1} << 40));  // beyond any process id
}

TEST(Platform, StatusTellsWhetherTheFileCanBeWritten) {
  TempDir dir;
  const std::string path = dir.file("lib.rs", "x");
  Result<platform::Status, std::string> writable = platform::status(path);
  ASSERT_TRUE(writable.ok()) << writable.error();
  EXPECT_TRUE(writable.value().writable);
  EXPECT_NE(writable.value().mode & 0200u, 0u);
  fs::permissions(dir.path / "lib.rs", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  Result<platform::Status, std::string> read_only = platform::status(path);
  ASSERT_TRUE(read_only.ok()) << read_only.error();
  EXPECT_FALSE(read_only.value().writable);  // for root too: no write bit at all
  EXPECT_EQ(read_only.value().mode & 0222u, 0u);
  fs::permissions(dir.path / "lib.rs", fs::perms::owner_write, fs::perm_options::add);
  EXPECT_FALSE(platform::status(dir.at("missing.rs")).ok());
}

TEST(Platform, SymbolicLinksAreFollowed) {
  TempDir dir;
  const std::string target = dir.file("target.rs", "x");
#ifdef _WIN32
  // What this std::filesystem may not do on Windows: the OS's own call.
  // Wine's says it made the link and makes nothing.
  if (!CreateSymbolicLinkW((dir.path / "link.rs").c_str(), (dir.path / "target.rs").c_str(),
                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
      GetFileAttributesW((dir.path / "link.rs").c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "no symbolic links here";
  }
#else
  fs::create_symlink(dir.path / "target.rs", dir.path / "link.rs");
#endif
  const std::string link = dir.at("link.rs");
  EXPECT_TRUE(platform::is_symbolic_link(link));
  EXPECT_FALSE(platform::is_symbolic_link(target));
  EXPECT_FALSE(platform::is_symbolic_link(dir.at("missing.rs")));
  const std::string real = platform::real_path(link);
  EXPECT_EQ(real, platform::real_path(target));
  EXPECT_TRUE(platform::is_absolute(real)) << real;
  EXPECT_EQ(platform::below(real, platform::real_path(platform::utf8(dir.path))), "target.rs") << real;
  ASSERT_TRUE(platform::identity(link) && platform::identity(target));
  EXPECT_TRUE(*platform::identity(link) == *platform::identity(target));
  EXPECT_EQ(platform::real_path(dir.at("missing.rs")), "");
}

TEST(Platform, IsAbsolute) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"w/p", false}, {"", false}, {"./p", false},
#ifdef _WIN32
      {"/w/p", false},  // from the root of the current drive
      {"C:\\w", true}, {"c:/w", true}, {"C:w", false}, {"\\\\server\\share", true}, {"\\w", false},
#else
      {"/w/p", true}, {"C:\\w", false}, {"\\\\server\\share", false},
#endif
  };
  for (const auto& [path, absolute] : cases) EXPECT_EQ(platform::is_absolute(path), absolute) << path;
}

// ---- Programs and the environment -------------------------------------------

// Runs the child with `words` after its exit status.
Result<platform::Exit, std::string> child(int status, const std::vector<std::string>& words, bool capture = true,
                                          bool quiet = true) {
  std::vector<std::string> argv{CAIRNMARK_TEST_CHILD, std::to_string(status)};
  argv.insert(argv.end(), words.begin(), words.end());
  return platform::run(argv, capture, quiet);
}

TEST(Platform, RunHandsOverEveryWordAsItIs) {
  const std::vector<std::string> words = {
      "plain", "two words", "", "quote\"d", "back\\slash\\", "\\\"", "tab\there", "semi;colon&amp|pipe",
      "%PATH%", "$HOME", "*.rs", "d\xc3\xa9j\xc3\xa0", ":(literal)src/a b.rs"};
  Result<platform::Exit, std::string> done = child(0, words);
  ASSERT_TRUE(done.ok()) << done.error();
  std::string expected;
  for (const std::string& w : words) expected += w + std::string(1, '\0');
  EXPECT_EQ(done.value().out, expected);
  EXPECT_EQ(done.value().status, 0);
}

TEST(Platform, RunReportsTheExitStatus) {
  for (int status : {1, 3, 101}) {
    Result<platform::Exit, std::string> done = child(status, {"x"});
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(done.value().status, status);
  }
}

TEST(Platform, RunSharesOrSilencesTheStreams) {
  // Not captured: the child writes to our standard output.
  testing::internal::CaptureStdout();
  Result<platform::Exit, std::string> shared = child(0, {"to our stdout"}, false, true);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(shared.ok()) << shared.error();
  EXPECT_EQ(shared.value().out, "");
  EXPECT_EQ(out, std::string("to our stdout", 14));
  // Its standard error is ours unless quiet.
  for (bool quiet : {false, true}) {
    testing::internal::CaptureStderr();
    Result<platform::Exit, std::string> done = child(0, {}, true, quiet);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(err, quiet ? "" : "from the child\n") << "quiet " << quiet;
  }
}

TEST(Platform, RunFailsOnAProgramThatIsNotThere) {
  for (const std::string& name : {std::string("cairnmark-no-such-program"), std::string(CAIRNMARK_TEST_CHILD) + "-not"}) {
    Result<platform::Exit, std::string> done = platform::run({name, "x"}, true, true);
    ASSERT_FALSE(done.ok()) << name;
    EXPECT_EQ(done.error().rfind("cannot run `" + name + "`: ", 0), 0u) << done.error();
  }
  EXPECT_FALSE(platform::run({}, true, true).ok());
}

TEST(Platform, SetEnvReachesGetenvAndPrograms) {
  const char* name = "CAIRNMARK_PLATFORM_TEST";
  platform::set_env(name, std::string("a value"));
  ASSERT_NE(std::getenv(name), nullptr);
  EXPECT_STREQ(std::getenv(name), "a value");
  Result<platform::Exit, std::string> seen = child(0, {"--env", name});
  ASSERT_TRUE(seen.ok()) << seen.error();
  EXPECT_EQ(seen.value().out, "a value");
  platform::set_env(name, std::nullopt);
  EXPECT_EQ(std::getenv(name), nullptr);
  seen = child(0, {"--env", name});
  ASSERT_TRUE(seen.ok()) << seen.error();
  EXPECT_EQ(seen.value().out, "(unset)");
}

}  // namespace
}  // namespace cairnmark
