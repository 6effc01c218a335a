/*
 * Turns a command line into one of four commands over a package's uses of the macros, and returns
 * the whole result as text and an exit status. run parses the arguments, reads the manifest and
 * picks a command. Audit, explain and matrix pass callbacks to search, which lexes the sources and
 * reports each use or skipped part while its text is alive, so a callback must render or copy what
 * it keeps. Fix passes the file listing on instead. Nothing is printed until cairnmark_cli_main
 * writes the finished output, and exceptions stop there.
 */
#include "cli.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <utility>

#include "audit.hpp"
#include "cli.h"
#include "explain.hpp"
#include "maintain.hpp"
#include "manifest.hpp"
#include "report.hpp"
#include "sources.hpp"
#include "text_host.hpp"
#include "time.hpp"
#include "uses.hpp"

namespace cairnmark::cli {

namespace {

// A finished command is EXIT_OK even when it reports errors in uses; here only audit with --deny
// turns findings into EXIT_DENIED. EXIT_USAGE covers bad arguments, an unreadable manifest and a
// missing or malformed supported release.
constexpr int EXIT_OK = 0;
constexpr int EXIT_DENIED = 1;
constexpr int EXIT_USAGE = 2;

// Goes to stdout for --help and to stderr after an argument error. Errors found after parsing are
// printed without it. The options listed per command must match the conditions in read_option.
constexpr const char* USAGE =
    "usage: cargo cairnmark audit [--manifest-path PATH] [--msrv X.Y[.Z]] [--format human|json]\n"
    "                             [--deny] [--verbose]\n"
    "       cargo cairnmark explain --rustc VERSION [--manifest-path PATH] [--format human|json]\n"
    "       cargo cairnmark fix [--manifest-path PATH] [--msrv X.Y[.Z]] [--dry-run] [--allow-dirty]\n"
    "       cargo cairnmark matrix [--manifest-path PATH] [--msrv X.Y[.Z]] [--format human|json|github]\n"
    "                              [--run CMD]\n"
    "\n"
    "audit:   for every use of cairnmark's macros in the package, whether its selector holds for\n"
    "         every compiler from the package's rust-version (or --msrv) on, for none, or depends\n"
    "explain: what the compiler VERSION keeps: 1.70.0, 1.70.0-beta, nightly-2024-01-01,\n"
    "         1.77.0-nightly-2024-01-01, dev-1.80.0, or current (the rustc Cargo would use)\n"
    "fix:     rewrites the sources so that no use always or never holds for the supported\n"
    "         compilers; --dry-run prints the diff instead\n"
    "matrix:  the fewest toolchains a CI must run to compile every configuration once; --run\n"
    "         runs CMD once for each, `{}` in it replaced by the toolchain (CMD is split into\n"
    "         words at spaces, '...' and \"...\" quoting, and run without a shell)\n";

// ---- Arguments --------------------------------------------------------------

struct Options {
  // Stays empty when the first argument is an option. read_option checks options against it, so it
  // has to be set before any option is read.
  std::string command;
  std::string manifest_path = "Cargo.toml";
  std::optional<std::string> msrv;
  std::optional<std::string> rustc;
  // Derived from the format, true exactly when that is "json". Audit and explain read this flag,
  // while matrix passes on the format string because it has a third choice.
  bool json = false;
  std::string format = "human";
  std::optional<std::string> run;
  bool dry_run = false;
  bool allow_dirty = false;
  bool deny = false;
  bool verbose = false;
  bool help = false;
};

// Takes the value of option `name` at `i`, written `name VALUE` or `name=VALUE`.
std::optional<std::string> option_value(const std::vector<std::string>& args, size_t& i,
                                        const std::string& name) {
  const std::string& arg = args[i];
  // For name "--msrv" and argument "--msrv=1.63" the first 7 characters match and the value is
  // "1.63". "--msrv=" yields an empty string, which counts as a value given, unlike nullopt.
  if (arg.compare(0, name.size() + 1, name + "=") == 0) return arg.substr(name.size() + 1);
  if (arg != name) return std::nullopt;
  if (i + 1 >= args.size()) return std::nullopt;
  // Moves i onto the value, so that the caller's loop steps past both arguments. With the `=` form
  // i stays where it is.
  return args[++i];
}

// Reads one option at `i`. Fails with a message naming the option.
Result<void, std::string> read_option(const std::vector<std::string>& args, size_t& i, Options& o) {
  const std::string& arg = args[i];
  // Matches the bare name or the name followed by `=`, so "--msrv" and "--msrv=1.63" match but
  // "--msrvx" does not. Only the match is tested here; i moves only in value.
  auto takes = [&](const char* name) { return arg == name || arg.rfind(std::string(name) + "=", 0) == 0; };
  std::optional<std::string> v;
  auto value = [&](const char* name) {
    v = option_value(args, i, name);
    return v.has_value();
  };
  auto needs_value = [](const char* name) { return std::string(name) + " needs a value"; };
  if (arg == "-h" || arg == "--help") {
    o.help = true;
  } else if (arg == "--deny" && o.command == "audit") {
    o.deny = true;
  } else if ((arg == "--verbose" || arg == "-v") && o.command == "audit") {
    o.verbose = true;
  } else if (takes("--manifest-path")) {
    // Fails only when the option is the last argument and has no `=`, since option_value otherwise
    // finds something to return.
    if (!value("--manifest-path")) return needs_value("--manifest-path");
    o.manifest_path = *v;
  } else if (arg == "--dry-run" && o.command == "fix") {
    o.dry_run = true;
  } else if (arg == "--allow-dirty" && o.command == "fix") {
    o.allow_dirty = true;
  } else if (takes("--run") && o.command == "matrix") {
    if (!value("--run")) return needs_value("--run");
    o.run = *v;
  } else if (takes("--msrv") && o.command != "explain") {
    if (!value("--msrv")) return needs_value("--msrv");
    o.msrv = *v;
  } else if (takes("--rustc") && o.command == "explain") {
    if (!value("--rustc")) return needs_value("--rustc");
    o.rustc = *v;
  } else if (takes("--format") && o.command != "fix") {
    if (!value("--format")) return needs_value("--format");
    // The value is checked here rather than when the report is made, so a wrong format stops the
    // command before any source is read. Only matrix accepts github.
    if (o.command == "matrix") {
      if (*v != "human" && *v != "json" && *v != "github") {
        return "--format is human, json or github, not `" + *v + "`";
      }
    } else if (*v != "human" && *v != "json") {
      return "--format is human or json, not `" + *v + "`";
    }
    o.json = *v == "json";
    o.format = *v;
  } else {
    // An option that exists but belongs to another command also ends here, because each branch
    // tests the command too: `fix --deny` gives "unknown argument `--deny` for fix".
    return "unknown argument `" + arg + "`" + (o.command.empty() ? "" : " for " + o.command);
  }
  return {};
}

Result<Options, std::string> parse_args(const std::vector<std::string>& args) {
  Options o;
  size_t i = 1;
  // Cargo runs a subcommand as `cargo-cairnmark cairnmark audit`, so the word at index 1 is
  // dropped. Started directly, the program has the command itself at index 1, and both forms go on
  // alike.
  if (i < args.size() && args[i] == "cairnmark") ++i;
  if (i < args.size() &&
      (args[i] == "audit" || args[i] == "explain" || args[i] == "fix" || args[i] == "matrix")) {
    o.command = args[i++];
  } else if (i < args.size() && args[i].rfind('-', 0) != 0) {
    // Reached by a word that does not start with `-`. A leading option is let through with the
    // command left empty, which is what makes a bare `--help` work.
    return "unknown command `" + args[i] + "`: expected audit, explain, fix or matrix";
  }
  for (; i < args.size(); ++i) {
    // read_option may advance i over a separate value; the loop's own step then leaves that
    // option. A repeated option overwrites the earlier one, so the last one wins.
    Result<void, std::string> read = read_option(args, i, o);
    if (!read.ok()) return read.take_error();
  }
  // Tested before the required parts, so help needs neither a command nor --rustc. The loop has
  // already read every argument, so an unknown one beside --help is still an error.
  if (o.help) return o;
  if (o.command.empty()) return std::string("expected a command: audit, explain, fix or matrix");
  // run_explain dereferences rustc without a test and relies on this check.
  if (o.command == "explain" && !o.rustc) return std::string("explain needs --rustc VERSION");
  return o;
}

// ---- The package's uses -----------------------------------------------------

// One use, located.
struct Located {
  // These references point at locals of search and are valid only during the callback. Whatever
  // outlives it has to be copied into strings or owned values.
  const std::string& file;
  const text_host::Source& source;
  const uses::Use& use;
  const uses::Reading& reading;
  report::Position at;  // of the use's first token
};

// Something that kept part of the package from being searched.
struct Skipped {
  std::string file;
  // A view into the source being lexed, so it too is valid only during the callback.
  std::string_view text;  // the file's text, empty when not shown
  size_t offset;
  std::string message;
};

using OnUse = std::function<void(const Located&)>;
using OnSkipped = std::function<void(const Skipped&)>;

// Lexes every source file of the package in `dir` and hands each use, and
// each file or directory that could not be searched, to the callbacks.
// Answers how many files were searched.
size_t search(const std::string& dir, const OnUse& on_use, const OnSkipped& on_skipped) {
  const sources::Listing listing = sources::list(dir);
  for (const std::string& problem : listing.problems) {
    // A problem has the form `path: reason` and is split at its first colon, the text after it
    // keeping its leading space. Without a colon, find gives npos, and both parts become the whole
    // string, since npos + 1 wraps to 0.
    on_skipped(Skipped{problem.substr(0, problem.find(':')), {}, 0,
                       "cannot read the directory:" + problem.substr(problem.find(':') + 1)});
  }
  for (const std::string& file : listing.files) {
    std::string bytes;
    if (!sources::read(dir + "/" + file, bytes)) {
      on_skipped(Skipped{file, {}, 0, "cannot read the file"});
      continue;
    }
    // The source takes over the bytes and must outlive the tokens' use below, because ranges and
    // text are looked up in it for every diagnostic.
    text_host::Source source(std::move(bytes));
    Result<TokenStream, text_host::LexError> tokens = source.parse();
    if (!tokens.ok()) {
      const text_host::LexError& e = tokens.error();
      on_skipped(Skipped{file, source.text(), e.offset, "not Rust source: " + e.message + "; the file is skipped"});
      continue;
    }
    const uses::Found found = uses::find(tokens.value());
    // This does not end the work on the file: the uses that were found are still handed on below,
    // along with the notice that the deeper groups were left out.
    if (found.too_deep) {
      on_skipped(Skipped{file, {}, 0,
                         "groups nested more than " + std::to_string(uses::MAX_NESTING) +
                             " deep were not searched"});
    }
    for (const uses::Use& use : found.uses) {
      const uses::Reading reading = uses::read(use);
      // A span without a range in this source is placed at byte 0, so the use is still reported,
      // at the start of the file.
      const size_t begin = source.range(use.begin) ? source.range(use.begin)->begin : 0;
      on_use(Located{file, source, use, reading, report::position(source.text(), begin)});
    }
  }
  return listing.files.size();
}

// The bytes a diagnostic covers: from `begin` to `end`, or the whole use
// when they are the call site.
std::pair<size_t, size_t> extent(const Located& u, Span begin, Span end) {
  // An error at the call site has no place of its own within the macro's input, so the whole use
  // is marked instead.
  if (begin == Span::call_site()) {
    begin = u.use.begin;
    end = u.use.end;
  }
  const std::optional<text_host::Range> b = u.source.range(begin);
  const std::optional<text_host::Range> e = u.source.range(end);
  const size_t first = b ? b->begin : 0;
  // Without a range for the end, the end of the first token is used; without either range the
  // result is the empty extent {0, 0}.
  return {first, e ? e->end : b ? b->end : first};
}

report::Json located_json(const std::string& file, report::Position at) {
  report::Json json;
  json.field("file", file).field("line", at.line).field("column", at.column);
  return json;
}

report::Json use_json(const Located& u) {
  report::Json json = located_json(u.file, u.at);
  json.field("macro", u.use.macro).field("selector", u.reading.text);
  return json;
}

std::string skipped_output(const Skipped& s, bool json) {
  const report::Position at = report::position(s.text, s.offset);
  // The object carries "skipped": true and no "macro" or "selector", which lets a reader of the
  // JSON lines tell it from a use.
  if (json) return located_json(s.file, at).field("skipped", true).field("message", s.message).line();
  // The line at fault is not shown: it may not be text.
  return report::render(report::Diagnostic{"warning", s.message, s.file, s.text, s.offset, s.offset, "", false}) +
         "\n";
}

// ---- audit ------------------------------------------------------------------

Result<audit::Support, std::string> support(const Options& o, const manifest::Manifest& m) {
  // --msrv takes precedence over the manifest, so a missing or malformed rust-version does not
  // matter when it is given. The label records which of the two the floor came from, for the
  // report.
  if (o.msrv) {
    std::optional<ReleaseNumber> floor = manifest::parse_release(*o.msrv);
    if (!floor) return "--msrv `" + *o.msrv + "` is not a release like 1.63 or 1.63.0";
    return audit::Support{*floor, "--msrv " + *o.msrv};
  }
  // There is no default floor: without one, "always" and "never" would have no range of compilers
  // to refer to, so the command stops.
  if (!m.rust_version) {
    return o.manifest_path +
           " declares no rust-version, so the supported compilers are not known: set `rust-version = "
           "\"1.63\"` (your oldest supported release) in its [package] table, or pass --msrv 1.63";
  }
  std::optional<ReleaseNumber> floor = manifest::parse_release(*m.rust_version);
  if (!floor) return "the rust-version `" + *m.rust_version + "` in " + o.manifest_path + " is not a release like 1.63";
  return audit::Support{*floor, "rust-version " + *m.rust_version};
}

struct Counts {
  size_t uses = 0, always = 0, never = 0, depends = 0, errors = 0, skipped = 0;
};

std::string audit_human(const Located& u, const audit::Finding& f, bool verbose) {
  // Such a use is hidden only from the text. run_audit has already counted it, so the summary
  // still includes it; JSON output lists it with or without --verbose.
  if (f.verdict == audit::Verdict::Depends && !verbose) return "";
  const char* level = f.verdict == audit::Verdict::Error     ? "error"
                      : f.verdict == audit::Verdict::Depends ? "note"
                                                             : "warning";
  // The finding's spans may be the call site, which extent widens to the whole use.
  const auto [begin, end] = extent(u, f.begin, f.end);
  return report::render(report::Diagnostic{level, f.headline, u.file, u.source.text(), begin, end, f.help}) + "\n";
}

std::string audit_json(const Located& u, const audit::Finding& f) {
  const auto [begin, end] = extent(u, f.begin, f.end);
  (void)end;
  report::Json json = use_json(u);
  json.field("verdict", audit::name(f.verdict)).field("message", f.message);
  if (f.verdict == audit::Verdict::Error) {
    // Where the macro's error points, which can be inside the use.
    const report::Position at = report::position(u.source.text(), begin);
    // Added for errors only. "line" and "column" still give the start of the use, so the two
    // positions can differ.
    json.field("error_line", at.line).field("error_column", at.column);
  }
  return json.line();
}

std::string summary(const Counts& c, size_t files, const audit::Support& s) {
  // Picks the form for the count alone: 1 gives "1 use" and "1 always holds", while 0 and 2 give
  // "0 uses" and "2 always hold".
  auto plural = [](size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  std::string out = "audit: " + plural(c.uses, "use", "uses") + " of cairnmark in " +
                    plural(files, "file", "files") + " (" + s.label + "): " +
                    plural(c.always, "always holds", "always hold") + ", " +
                    plural(c.never, "never holds", "never hold") + ", " +
                    plural(c.errors, "error", "errors") + ", " +
                    plural(c.depends, "depends on the compiler", "depend on the compiler");
  if (c.skipped > 0) out += "; " + plural(c.skipped, "part skipped", "parts skipped");
  return out + "\n";
}

Output run_audit(const Options& o, const manifest::Manifest& m) {
  Result<audit::Support, std::string> s = support(o, m);
  // The floor is settled before any source is read, because each use is judged against it as soon
  // as it is found.
  if (!s.ok()) return Output{EXIT_USAGE, "", "error: " + s.error() + "\n"};
  Output output{EXIT_OK, "", ""};
  Counts counts;
  auto on_use = [&](const Located& u) {
    const audit::Finding f = audit::judge(u.use, u.reading, s.value());
    ++counts.uses;
    switch (f.verdict) {
      case audit::Verdict::Always: ++counts.always; break;
      case audit::Verdict::Never: ++counts.never; break;
      case audit::Verdict::Depends: ++counts.depends; break;
      case audit::Verdict::Error: ++counts.errors; break;
    }
    // Appended in the order search finds them, so notices of skipped parts stand between the
    // findings of the files around them.
    output.out += o.json ? audit_json(u, f) : audit_human(u, f, o.verbose);
  };
  auto on_skipped = [&](const Skipped& skipped) {
    ++counts.skipped;
    output.out += skipped_output(skipped, o.json);
  };
  const size_t files = search(m.dir, on_use, on_skipped);
  // Left out of JSON output, where every line is an object for a use or a skipped part.
  if (!o.json) output.out += summary(counts, files, s.value());
  // Uses that depend on the compiler do not fail --deny, as their selectors do make a difference
  // within the supported range.
  if (o.deny && counts.always + counts.never + counts.errors > 0) output.status = EXIT_DENIED;
  return output;
}

// ---- explain ----------------------------------------------------------------

// How a use is shown in explain's table: `since(1.70)`, `attr(since(1.70), ..)`, `cfg!(stable)`.
std::string shown_use(const Located& u) {
  if (u.use.form == uses::Form::Cfg) return "cfg!(" + u.reading.text + ")";
  if (u.use.macro == "attr") return "attr(" + u.reading.text + ", ..)";
  return u.reading.text;
}

std::string padded(const std::string& s, size_t width) {
  // The test comes before the subtraction because both sizes are unsigned: a string longer than
  // the width would wrap to a huge count. A string of 2 bytes padded to 5 gets 3 spaces, and one
  // of 7 bytes stays as it is.
  return s + std::string(width > s.size() ? width - s.size() : 0, ' ');
}

Output run_explain(const Options& o, const manifest::Manifest& m, const Current& current) {
  std::string name = *o.rustc;
  if (name == "current") {
    if (!current.name) return Output{EXIT_USAGE, "", "error: cannot tell the current compiler: " + current.error + "\n"};
    // Replaced before parsing, so the current compiler's name goes through the same check as one
    // typed by the user.
    name = *current.name;
  }
  Result<Version, std::string> compiler = explain::parse_compiler(name);
  if (!compiler.ok()) return Output{EXIT_USAGE, "", "error: " + compiler.error() + "\n"};
  Output output{EXIT_OK, "", ""};
  std::vector<std::array<std::string, 3>> rows;  // location, use, outcome
  auto on_use = [&](const Located& u) {
    const explain::Outcome outcome = explain::judge(u.use, u.reading, compiler.value());
    if (o.json) {
      report::Json json = use_json(u);
      // No value means that the use is an error, and "holds" is then null rather than false, so
      // that it is not mistaken for a selector that does not hold.
      if (outcome.holds) {
        json.field("holds", *outcome.holds);
      } else {
        json.null("holds");
      }
      output.out += json.field("message", outcome.message).line();
      return;
    }
    const std::string location = u.file + ":" + std::to_string(u.at.line) + ":" + std::to_string(u.at.column);
    // Rows are kept until the search ends, since the column widths depend on all of them.
    rows.push_back({location, shown_use(u), outcome.holds ? outcome.message : "error: " + outcome.message});
  };
  auto on_skipped = [&](const Skipped& skipped) { output.out += skipped_output(skipped, o.json); };
  search(m.dir, on_use, on_skipped);
  if (o.json) return output;
  size_t widths[2] = {0, 0};
  for (const auto& row : rows) {
    // Only the first two columns are measured; the outcome ends its line and needs no padding.
    // Widths count bytes, as padded does.
    for (size_t k = 0; k < 2; ++k) widths[k] = std::max(widths[k], row[k].size());
  }
  // Indexed by the numeric value of the channel's kind, so the names must stay in the order of
  // that enumeration.
  static const char* const channels[] = {"stable", "beta", "nightly", "dev"};
  const auto channel = static_cast<size_t>(compiler.value().channel.kind());
  std::string table = "rustc " + explain::compiler_name(compiler.value()) + " (" + channels[channel] + "):\n";
  for (const auto& row : rows) {
    table += "  " + padded(row[0], widths[0]) + "  " + padded(row[1], widths[1]) + "  " + row[2] + "\n";
  }
  if (rows.empty()) table += "  no uses of cairnmark\n";
  // Up to here output.out holds only the notices of skipped parts; they follow the table, even
  // when it has no rows.
  output.out = table + output.out;
  return output;
}

// ---- fix and matrix ---------------------------------------------------------

Output run_fix(const Options& o, const manifest::Manifest& m) {
  Result<audit::Support, std::string> s = support(o, m);
  if (!s.ok()) return Output{EXIT_USAGE, "", "error: " + s.error() + "\n"};
  // The sources are only listed here, not lexed through search. The directories that could not be
  // read are passed on with the files.
  const sources::Listing listing = sources::list(m.dir);
  maintain::FixRequest r{m.dir, listing.files, listing.problems, s.value().floor, s.value().label, o.dry_run,
                         o.allow_dirty};
  return maintain::fix(r);
}

Output run_matrix(const Options& o, const manifest::Manifest& m) {
  Result<audit::Support, std::string> s = support(o, m);
  if (!s.ok()) return Output{EXIT_USAGE, "", "error: " + s.error() + "\n"};
  // The zeros are the file count and the number of parts left out, both filled in by the search
  // below, so the request is complete only after it.
  maintain::MatrixRequest r{{}, 0, 0, s.value().floor, s.value().label, o.format, o.run, time::today()};
  std::string notes;
  auto on_use = [&](const Located& u) {
    // A use without a selector cannot be placed in the matrix. It is counted and explained in the
    // notes, and the remaining uses still go in.
    if (!u.reading.selector) {
      ++r.left_out;
      const auto [begin, end] = extent(u, u.reading.error->begin, u.reading.error->end);
      notes += report::render(report::Diagnostic{"error", u.reading.error->message + "; the use is left out",
                                                 u.file, u.source.text(), begin, end, ""}) +
               "\n";
      return;
    }
    // The reading is const and a selector tree can be moved but not copied, so the use is read a
    // second time to get a tree the request can own. The test above shows that this use yields
    // one.
    uses::Reading again = uses::read(u.use);
    r.uses.push_back(maintain::MatrixUse{u.file + ":" + std::to_string(u.at.line), shown_use(u), u.use.form,
                                         u.use.macro, std::move(*again.selector)});
  };
  auto on_skipped = [&](const Skipped& skipped) {
    ++r.left_out;
    // Always rendered as text, whatever the format, because the notes go to stderr and must not
    // mix with a JSON or GitHub report on stdout.
    notes += skipped_output(skipped, false);
  };
  r.files = search(m.dir, on_use, on_skipped);
  Output out = maintain::matrix(r);
  // Puts the notes about left-out parts ahead of whatever the matrix itself has to say on stderr.
  out.err = notes + out.err;
  return out;
}

}  // namespace

Output run(const std::vector<std::string>& args, const Current& current) {
  Result<Options, std::string> options = parse_args(args);
  if (!options.ok()) return Output{EXIT_USAGE, "", "error: " + options.error() + "\n\n" + USAGE};
  // Refers into options, which therefore has to live until the command returns.
  const Options& o = options.value();
  // Answered before the manifest is read, so help works outside a package.
  if (o.help) return Output{EXIT_OK, USAGE, ""};
  Result<manifest::Manifest, std::string> m = manifest::read(o.manifest_path);
  if (!m.ok()) return Output{EXIT_USAGE, "", "error: " + m.error() + "\n"};
  if (o.command == "fix") return run_fix(o, m.value());
  if (o.command == "matrix") return run_matrix(o, m.value());
  // parse_args lets only the four commands through, so what is left after audit is explain.
  return o.command == "audit" ? run_audit(o, m.value()) : run_explain(o, m.value(), current);
}

}  // namespace cairnmark::cli

extern "C" int cairnmark_cli_main(int argc, const char* const* argv, const char* current,
                                  const char* current_error) {
  try {
    std::vector<std::string> args;
    // A null entry becomes an empty string, because building a std::string from a null pointer is
    // undefined. The positions of the other arguments are kept.
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
    cairnmark::cli::Current now{current != nullptr ? std::optional<std::string>(current) : std::nullopt,
                                current_error != nullptr ? current_error : "unknown"};
    const cairnmark::cli::Output output = cairnmark::cli::run(args, now);
    // Written by length, so a zero byte taken over from a source file does not cut the report
    // short.
    std::fwrite(output.out.data(), 1, output.out.size(), stdout);
    std::fwrite(output.err.data(), 1, output.err.size(), stderr);
    // stdout may be buffered, and flushing it here means the report does not depend on how the
    // caller ends the process.
    std::fflush(stdout);
    return output.status;
  } catch (...) {
    // Nothing may unwind into the Rust caller; this is a bug of the tool.
    std::fputs("error: internal error in cargo-cairnmark\n", stderr);
    // Differs from the EXIT_ values, so a caller can tell an internal failure from a denied audit
    // or a usage error.
    return 101;
  }
}
