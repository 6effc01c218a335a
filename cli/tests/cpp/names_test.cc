// The names of compilers: every form parse_compiler reads, what each stands
// for, the name compiler_name writes back, and when a compiler is not out yet.
#include "toolchains/names.hpp"

#include <gtest/gtest.h>

#include <string>

#include "std_text.hpp"

namespace cairnmark {
namespace {

// Runs a table of names through parse_compiler and writes each result back through compiler_name,
// so one row checks both directions and the note. The date is passed in and fixed, so the expected
// versions do not move with the clock.
TEST(CompilerNames, Read) {
  struct Case {
    const char* name;
    const char* read;  // compiler_name of the result, or the start of the error
    // Empty where the name already says exactly which compiler it is, and in rows that fail to
    // parse, where it is not compared.
    const char* note;  // what the name is said to stand for
  };
  // 2027-01-01: stable 1.101 (2026-12-24), beta 1.102, nightly 1.103 (from 2026-12-19).
  const Date today{2027, 1, 1};
  // The model counts 42-day steps. With 1.103 nightlies starting on 2026-12-19, a date in 9999
  // lies over 69000 steps later, yet the row expects 1.65535.0: the minor number stops at 65535.
  // Near a change the day decides: nightly-2023-03-03 is still 1.69, and four days later it is
  // 1.70.
  const Case cases[] = {
      {"stable", "1.101.0", "`stable` is 1.101.0 on 2027-01-01 by the six-week model"},
      {"beta", "1.102.0-beta", "`beta` is 1.102.0-beta on 2027-01-01 by the six-week model"},
      {"nightly", "1.103.0-nightly-2027-01-01",
       "`nightly` is 1.103.0-nightly-2027-01-01 on 2027-01-01 by the six-week model"},
      {"1.70.0", "1.70.0", ""},
      {"1.68.2", "1.68.2", ""},
      {"1.63.1", "1.63.1", "1.63.1 was never released"},
      {"1.97.1", "1.97.1", "whether 1.97.1 was released is not yet known"},
      // Two parts: the latest point release.
      {"1.70", "1.70.0", "1.70 is the latest 1.70.x, 1.70.0"},
      {"1.68", "1.68.2", "1.68 is the latest 1.68.x, 1.68.2"},
      {"1.97", "1.97.0", "1.97 is the latest 1.97.x, 1.97.0 (a later point release is not yet known)"},
      {"1.70.0-beta", "1.70.0-beta", ""},
      {"1.70-beta", "1.70.0-beta", ""},
      {"1.70.0-beta.3", "1.70.0-beta", ""},
      {"beta-2023-10-04", "1.74.0-beta", "beta-2023-10-04 installs 1.74.0-beta.1"},
      {"beta-2020-11-26", "1.49.0-beta", "beta-2020-11-26 installs 1.49.0-beta.2"},
      // The day before 1.63.0 (2022-08-11), the beta is already 1.64's.
      {"beta-2022-08-10", "1.64.0-beta", "beta-2022-08-10 is the beta of 1.64.0 by the six-week model"},
      {"beta-2022-08-09", "1.63.0-beta", "beta-2022-08-09 is the beta of 1.63.0 by the six-week model"},
      // The version is bumped on master six days before a release.
      {"nightly-2024-01-01", "1.77.0-nightly-2024-01-01", "nightly-2024-01-01 is 1.77.0 by the six-week model"},
      {"nightly-2023-03-07", "1.70.0-nightly-2023-03-07", "nightly-2023-03-07 is 1.70.0 by the six-week model"},
      {"nightly-2022-08-10", "1.65.0-nightly-2022-08-10", "nightly-2022-08-10 is 1.65.0 by the six-week model"},
      {"nightly-2023-03-03", "1.69.0-nightly-2023-03-03",
       "nightly-2023-03-03 is 1.69.0 by the six-week model, but it is within 3 days of the change to 1.70 and "
       "may be of another release"},
      {"1.83.0-nightly-2024-11-27", "1.83.0-nightly-2024-11-27", ""},
      {"dev-1.80.0", "dev-1.80.0", ""},
      {"dev-1.80", "dev-1.80.0", ""},
      {"1.77.2-dev", "dev-1.77.2", ""},
      {"nightly-2024-02-30", "unknown compiler", ""},
      // Before the first 1.x nightly and the first beta.
      {"nightly-0000-01-01", "no nightly of a 1.x release is dated before 2015-01-01", ""},
      {"nightly-2014-12-31", "no nightly of a 1.x release is dated before 2015-01-01", ""},
      {"nightly-2015-01-01", "1.0.0-nightly-2015-01-01", "nightly-2015-01-01 is 1.0.0 by the six-week model"},
      {"beta-2015-04-02", "no beta is dated before 2015-04-03", ""},
      {"nightly-9999-12-31", "1.65535.0-nightly-9999-12-31", "nightly-9999-12-31 is 1.65535.0 by the six-week model"},
      {"beta-2024-13-01", "unknown compiler", ""},
      {"nightlies", "unknown compiler", ""},
      {"1.70.0-betas", "unknown compiler", ""},
      {"2.0.0", "unknown compiler", ""},
      {"1.70.0-nightly", "unknown compiler", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<names::Named, std::string> v = names::parse_compiler(c.name, today);
    // A result holds either a value or an error, so both kinds of row are folded into one string
    // to compare.
    const std::string read = v.ok() ? names::compiler_name(v.value().version) : v.error();
    // Only the first characters, as many as c.read has, are compared, so a row can give just the
    // start of an error message. A result shorter than c.read fails.
    EXPECT_EQ(read.compare(0, std::string(c.read).size(), c.read), 0) << read;
    if (v.ok()) {
      EXPECT_EQ(v.value().note, c.note);
    }
  }
}

// A name can parse and still stand for a compiler that is not out; parse_compiler accepts it and
// not_released_note tells the difference from the version and today's date.
TEST(CompilerNames, NotReleasedYet) {
  struct Case {
    const char* name;
    const char* note;  // not_released_note, or empty
  };
  // 2027-01-01: stable 1.101, beta 1.102; 1.102.0 is due on 2027-02-04.
  const Date today{2027, 1, 1};
  // 1.200 is 98 releases after 1.102, and 98 * 42 = 4116 days after 2027-02-04 is 2038-05-13.
  // Betas are measured against today's beta and nightlies by their own date, with today itself
  // still allowed. A dev version gets no note, however high its number.
  const Case cases[] = {
      {"1.101.0", ""},
      {"1.102.0", "1.102.0 is not released yet by the six-week model (it is due on 2027-02-04; stable is 1.101.0 on 2027-01-01)"},
      {"1.200", "1.200.0 is not released yet by the six-week model (it is due on 2038-05-13; stable is 1.101.0 on 2027-01-01)"},
      {"1.102.0-beta", ""},
      {"1.103.0-beta", "1.103.0-beta is not out yet by the six-week model (today's beta is 1.102.0-beta; stable is 1.101.0 on 2027-01-01)"},
      {"nightly-2027-01-01", ""},
      {"nightly-2030-01-01", "1.129.0-nightly-2030-01-01 is not built yet: it is dated after today (stable is 1.101.0 on 2027-01-01)"},
      {"dev-1.300.0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<names::Named, std::string> v = names::parse_compiler(c.name, today);
    // Every row here must parse, since value() is read next; a failure ends the whole test, not
    // just this row.
    ASSERT_TRUE(v.ok()) << v.error();
    // No note at all is turned into the empty string the table uses for it.
    EXPECT_EQ(names::not_released_note(v.value().version, today).value_or(""), c.note);
  }
}

TEST(CompilerNames, Dates) {
  // The parentheses around Date keep the commas in its braces from splitting the macro's
  // arguments.
  EXPECT_EQ(names::parse_date("2024-02-29"), (Date{2024, 2, 29}));
  // 2100 divides by 100 but not by 400, so it has no 29 February. The last three rows hold the
  // form strict: two-digit months, dashes, and digits only, with no sign in the year.
  for (const char* bad : {"2023-02-29", "2100-02-29", "2024-00-10", "2024-13-01", "2024-04-31", "2024-1-01", "2024/01/01", "+024-01-01"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(names::parse_date(bad).has_value());
  }
}

}  // namespace
}  // namespace cairnmark
