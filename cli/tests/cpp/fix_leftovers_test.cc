// What an interrupted fix leaves beside the files it writes, found by name
// and cleaned up by whether its writer still runs.
#include "verbs/fix_leftovers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "os/platform.hpp"

namespace cairnmark::maintain {
namespace {

namespace fs = std::filesystem;

// A scratch directory for one test, made by the constructor and removed with all its contents by
// the destructor. Held as a local, it is cleaned up even when a failed ASSERT returns from the
// test early.
struct Dir {
  Dir() {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path = fs::temp_directory_path() / ("cairnmark-leftovers-" + std::to_string(stamp));
    fs::create_directories(path);
  }
  ~Dir() {
    // The overload taking an error code reports a failed removal there instead of throwing, which
    // would end the program from a destructor.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  void write(const std::string& name, const std::string& text) const {
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the code under test looks. Binary mode keeps line ends as given.
    std::ofstream(path / name, std::ios::binary) << text;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path / name, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  bool has(const std::string& name) const { return fs::exists(path / name); }
  std::string at() const { return platform::utf8(path); }
  fs::path path;
};

// No process has an id this large.
const std::string DEAD = "4194305";

TEST(FixLeftovers, FoundByTheirNames) {
  Dir dir;
  const std::string mine = std::to_string(platform::process_id());
  dir.write("lib.rs.cairnmark-fix." + DEAD, "new");
  dir.write("a.rs.cairnmark-backup." + mine, "old");
  // None of these is a leftover: no marker, an empty id, an id with a letter, no file name before
  // the marker, an id of eleven digits (more than 32 bits hold), and a marker with no id after it.
  for (const char* other : {"lib.rs", "lib.rs.cairnmark-fix.", "lib.rs.cairnmark-fix.12a", ".cairnmark-fix.5",
                            "lib.rs.cairnmark-fix.12345678901", "notes.cairnmark-backup"}) {
    dir.write(other, "");
  }
  fs::create_directory(dir.path / ("d.rs.cairnmark-fix." + DEAD));  // not a file
  std::vector<Leftover> found = find_leftovers({dir.at(), dir.at()});  // a directory given twice counts once
  // Directory order is unspecified; sorted by path, the backup of a.rs comes before the temporary
  // file of lib.rs, as the indices below expect.
  std::sort(found.begin(), found.end(), [](const Leftover& a, const Leftover& b) { return a.path < b.path; });
  ASSERT_EQ(found.size(), 2u);
  EXPECT_TRUE(found[0].backup);
  EXPECT_EQ(found[0].original, platform::join(dir.at(), "a.rs"));
  EXPECT_EQ(found[0].writer, platform::process_id());
  EXPECT_FALSE(found[1].backup);
  EXPECT_EQ(found[1].original, platform::join(dir.at(), "lib.rs"));
  EXPECT_EQ(found[1].writer, 4194305u);
}

TEST(FixLeftovers, ADeadWritersAreCleanedUpARunningOnesKept) {
  Dir dir;
  const std::string mine = std::to_string(platform::process_id());
  dir.write("lib.rs", "the file");
  dir.write("lib.rs.cairnmark-fix." + DEAD, "new text never renamed");
  dir.write("a.rs", "half the new te");
  dir.write("a.rs.cairnmark-backup." + DEAD, "old text");
  // This test's own id stands for a writer that still runs.
  dir.write("b.rs.cairnmark-fix." + mine, "being written");
  bool restored = false;
  // With true as the third argument the call only tells what it would do: both leftovers stay and
  // `restored` remains false.
  const std::string dry = tidy_leftovers(find_leftovers({dir.at()}), dir.at(), true, restored);
  EXPECT_FALSE(restored);
  EXPECT_TRUE(dir.has("lib.rs.cairnmark-fix." + DEAD) && dir.has("a.rs.cairnmark-backup." + DEAD));
  EXPECT_EQ(dir.read("a.rs"), "half the new te");
  EXPECT_NE(dry.find("fix puts it back"), std::string::npos) << dry;

  const std::string notes = tidy_leftovers(find_leftovers({dir.at()}), dir.at(), false, restored);
  EXPECT_TRUE(restored);
  EXPECT_FALSE(dir.has("lib.rs.cairnmark-fix." + DEAD));
  // A temporary file is dropped and its target left alone, while a backup replaces the
  // half-written a.rs; that is what sets `restored`.
  EXPECT_EQ(dir.read("lib.rs"), "the file");
  EXPECT_FALSE(dir.has("a.rs.cairnmark-backup." + DEAD));
  EXPECT_EQ(dir.read("a.rs"), "old text");
  EXPECT_TRUE(dir.has("b.rs.cairnmark-fix." + mine));
  EXPECT_NE(notes.find("which is still running"), std::string::npos) << notes;
  // Named as below the root given.
  EXPECT_NE(notes.find("note: removed lib.rs.cairnmark-fix." + DEAD + ", a temporary file"), std::string::npos) << notes;
  EXPECT_NE(notes.find("note: a.rs has its text from before an interrupted fix again"), std::string::npos) << notes;
}

}  // namespace
}  // namespace cairnmark::maintain
