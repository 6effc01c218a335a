//! The command line, as Cargo's subcommands read theirs: parsed by clap,
//! with each verb's help (`cargo cairnmark help fix`, `fix --help`), usage
//! errors of one line and a hint, and an option that takes one value given
//! twice refused. What was asked is handed to the C++ as a plain
//! `cm_request` (`cli/cpp/cli.h`, mirrored in `ffi.rs`), which does the work.
//!
//! clap's builder, not its derive macros: those need proc-macro-error, which
//! on a nightly compiler turns on an unstable feature of its own.

use clap::{value_parser, Arg, ArgAction, ArgMatches, Command};
use std::ffi::{CString, OsString};
use crate::ffi::{self, Request};
use std::os::raw::{c_char, c_int};
use std::ptr;

const ABOUT: &str = "Finds dead and redundant compiler-version conditions of cairnmark, fixes them, shows what a \
                     given compiler keeps, and names the CI matrix that compiles every configuration once";

// The verbs: name, summary, description, exit statuses.
const VERBS: [(&str, &str, &str, &str); 4] = [
    (
        "audit",
        "Reports the uses of cairnmark whose selector always or never holds",
        "For every use of cairnmark's macros in the packages, says whether its selector holds for
every compiler from the package's rust-version (or --msrv) on, for none, or depends on the
compiler; a malformed selector is reported with the macro's own message.",
        "Exit status:
  0  the packages were audited (with --deny: and nothing failed)
  1  with --deny: a use always holds, never holds or is an error, or a part of a package
     that is built was not searched
  2  the command line or the package cannot be used",
    ),
    (
        "explain",
        "Shows what one compiler keeps of every use",
        "Answers every use of cairnmark in the packages for the compiler --rustc names: kept or
removed, applied or not applied (attr), true or false (cfg!).",
        "Exit status:
  0  the answers were printed (a use that could not be answered, a malformed selector or
     one built from macro_rules! metavariables, among them with the reason)
  2  the command line, the compiler or the package cannot be used",
    ),
    (
        "fix",
        "Rewrites the sources so that no use always or never holds",
        "Removes the selectors that always hold and the items whose selector never holds, for the
compilers from the package's rust-version (or --msrv) on, and simplifies the selectors that
depend on the compiler but have parts that are decided. Refuses to write over changes that
git shows as not committed. Before it writes, the packages it edits are checked with
`cargo clippy --all-targets` (`cargo check` where clippy is not installed); when they do
not build, nothing is written (see --broken-code). After, they are checked again: a warning
the compiler did not report before that is about the edits of some uses holds those back,
as written (listed with the uses left), and the rest is written and checked again; any
other new error or warning puts every file back as it was.",
        "Exit status:
  0  every file was fixed or needed nothing
  1  a file was left alone (an error in it, or not searched) or could not be written, the
     packages do not build before fix, or its edits did not build and were put back
  2  the command line or the package cannot be used, or fix would overwrite uncommitted
     changes (see --allow-dirty)",
    ),
    (
        "matrix",
        "Names the fewest toolchains a CI must run to compile every configuration once",
        "Cuts the supported compilers into classes on which every use gives the same answer, and
names one toolchain rustup installs per class.",
        "Exit status:
  0  the matrix was printed (with --run: every command passed)
  1  with --run: a command failed, was killed or could not be started
  2  the command line or the package cannot be used",
    ),
];

// The formats, in the order of `enum cm_format` (a verb has the first few).
const FORMATS: [&str; 4] = ["human", "json", "github", "sarif"];

fn flag(name: &'static str, help: &'static str) -> Arg {
    Arg::new(name).long(name).action(ArgAction::SetTrue).help(help)
}

fn value(name: &'static str, value_name: &'static str, help: &'static str) -> Arg {
    Arg::new(name).long(name).value_name(value_name).help(help)
}

/// Which packages, and what is passed on to `cargo metadata`: every verb's.
fn package_args() -> [Arg; 9] {
    [
        value("manifest-path", "PATH", "Path to the Cargo.toml of the package or workspace")
            .value_parser(value_parser!(OsString)),
        value("package", "SPEC", "A member of the workspace to check, NAME or NAME@VERSION (repeatable)")
            .short('p')
            .action(ArgAction::Append),
        flag("workspace", "Every member of the workspace").visible_alias("all"),
        flag("offline", "Passed on to Cargo"),
        flag("frozen", "Passed on to Cargo"),
        flag("locked", "Passed on to Cargo"),
        flag("quiet", "Passed on to Cargo").short('q'),
        value("color", "WHEN", "Passed on to Cargo: auto, always or never").value_parser(["auto", "always", "never"]),
        value("max-file-size", "BYTES", "Files larger than this are reported as not searched [default: 16 MiB]")
            .long_help(
                "Files larger than this are reported as not searched: a number of bytes, or one with a
unit (512KiB, 16MiB, 1GiB) [default: 16 MiB]",
            )
            .value_parser(file_size),
    ]
}

/// `--max-file-size`'s value: bytes, or a number with `KiB`, `MiB` or `GiB`
/// after it (a space between them allowed), as the help's default is written.
fn file_size(text: &str) -> Result<u64, String> {
    const UNITS: [(&str, u64); 3] = [("KiB", 1 << 10), ("MiB", 1 << 20), ("GiB", 1 << 30)];
    let (number, unit) = UNITS
        .iter()
        .find_map(|&(name, bytes)| text.strip_suffix(name).map(|number| (number.trim_end(), bytes)))
        .unwrap_or((text, 1));
    let count: u64 = number.parse().map_err(|error: std::num::ParseIntError| error.to_string())?;
    count.checked_mul(unit).ok_or_else(|| String::from("more bytes than the tool can count"))
}

fn msrv() -> Arg {
    value("msrv", "X.Y[.Z]", "The oldest supported compiler, in place of the packages' rust-version")
}

fn format(formats: usize, help: &'static str) -> Arg {
    value("format", "FORMAT", help).value_parser(FORMATS[..formats].to_vec()).default_value("human")
}

/// Each verb's own options.
fn own_args(verb: &str) -> Vec<Arg> {
    match verb {
        "audit" => vec![
            msrv(),
            format(4, "How the report is printed"),
            flag("deny", "Exit with status 1 when a use always holds, never holds or is an error"),
            flag("verbose", "Also list the uses whose answer depends on the compiler").short('v'),
        ],
        "explain" => vec![
            value("rustc", "VERSION", "The compiler to answer for")
                .long_help(
                    "The compiler to answer for: stable, beta, nightly, 1.70, 1.70.0, 1.70.0-beta.3,
beta-2023-10-04, nightly-2024-01-01, 1.77.0-nightly-2024-01-01, dev-1.80.0, or current
(the rustc Cargo would use)",
                )
                .required(true),
            format(2, "How the answers are printed"),
        ],
        "fix" => vec![
            msrv(),
            flag("dry-run", "Print the changes as a unified diff and write nothing"),
            flag(
                "allow-dirty",
                "Fix files even where git shows uncommitted changes, or outside a git repository",
            ),
            flag("broken-code", "Fix even when the packages do not build before (cargo check or clippy fails)"),
            flag(
                "all-toolchains",
                "Check the edits with every toolchain of the matrix that rustup has installed, not only Cargo's",
            ),
        ],
        _ => vec![
            msrv(),
            format(3, "How the matrix (or with --run, the results) is printed"),
            value("run", "CMD", "Run CMD once for each toolchain, `{}` in it replaced by the toolchain")
                .long_help(
                    "Run CMD once for each toolchain, `{}` in it replaced by the toolchain and a word
`{-p}` by `-p NAME` for each package that toolchain builds. CMD is split into words at
spaces, with '...' and \"...\" quoting, and run without a shell. The tool's progress goes
to stderr and the commands' output to stdout; with --format json, stdout holds only the
results (an object per toolchain, then a summary) and the commands' output goes to
stderr.",
                )
                .value_parser(value_parser!(OsString)),
        ],
    }
}

/// Cargo runs `cargo-cairnmark cairnmark ARGS..`: the tool is the
/// `cairnmark` subcommand of `cargo`.
fn command() -> Command {
    let verbs = VERBS.iter().map(|(name, about, long_about, exit)| {
        Command::new(*name)
            .about(*about)
            .long_about(format!("{}\n\n{}", about, long_about))
            .after_help(*exit)
            .args(own_args(name))
            .args(package_args())
    });
    let tool = Command::new("cairnmark")
        .version(env!("CARGO_PKG_VERSION"))
        .about(ABOUT)
        .subcommand_required(true)
        .arg_required_else_help(true)
        .subcommands(verbs);
    Command::new("cargo").bin_name("cargo").subcommand_required(true).subcommand(tool)
}

/// A `Request` with the strings and arrays it points to, which live as long
/// as it.
pub struct Owned {
    request: Request,
    _strings: Vec<CString>,
    _lists: [Vec<*const c_char>; 2],
}

impl Owned {
    pub fn request(&self) -> &Request {
        &self.request
    }
}

/// What the command line asks, or the text and exit status of what it gets
/// instead: the help or version (status 0, stdout) or a usage error
/// (status 2, stderr).
pub enum Parsed {
    Run(Owned),
    Print { text: String, to_stderr: bool, status: i32 },
}

/// Reads the command line `args` (the program first). `cargo-cairnmark`
/// run by its own name, without Cargo's `cairnmark` after it, reads the same.
pub fn parse(mut args: Vec<OsString>) -> Parsed {
    if args.get(1).map_or(true, |arg| arg != "cairnmark") {
        args.insert(1.min(args.len()), OsString::from("cairnmark"));
    }
    let error = match command().try_get_matches_from(args) {
        Ok(matches) => {
            let verb = matches.subcommand().and_then(|(_, tool)| tool.subcommand());
            match verb {
                Some((name, matches)) => return Parsed::Run(request(name, matches)),
                None => unreachable!("clap requires the subcommands"),
            }
        }
        Err(error) => error,
    };
    use clap::error::ErrorKind;
    let text = error.render().to_string();
    match error.kind() {
        ErrorKind::DisplayHelp | ErrorKind::DisplayVersion => Parsed::Print { text, to_stderr: false, status: 0 },
        // `cargo cairnmark` alone: the help, as a usage error.
        ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand => Parsed::Print { text, to_stderr: true, status: 2 },
        _ => Parsed::Print { text: usage_error(&text), to_stderr: true, status: 2 },
    }
}

/// clap's error as Cargo prints it: the error (and clap's suggestion, when it
/// has one) and the hint, without the usage line.
fn usage_error(rendered: &str) -> String {
    let kept: Vec<&str> = rendered
        .trim_end()
        .split("\n\n")
        .filter(|part| !part.starts_with("Usage:") && !part.starts_with("For more information"))
        .collect();
    format!("{}\n\nFor more information, try '--help'.\n", kept.join("\n\n"))
}

/// Keeps the C strings a request points to.
struct Strings(Vec<CString>);

impl Strings {
    fn add(&mut self, text: Vec<u8>) -> *const c_char {
        self.0.push(crate::c_string(text));
        self.0.last().map_or(ptr::null(), |s| s.as_ptr())
    }

    fn optional(&mut self, text: Option<Vec<u8>>) -> *const c_char {
        text.map_or(ptr::null(), |t| self.add(t))
    }
}

fn text(matches: &ArgMatches, id: &str) -> Option<Vec<u8>> {
    matches.get_one::<String>(id).map(|s| s.clone().into_bytes())
}

fn os_text(matches: &ArgMatches, id: &str) -> Option<Vec<u8>> {
    matches.get_one::<OsString>(id).map(|s| crate::bytes(s.clone()))
}

/// `enum cm_verb`'s value for a verb clap accepted. A name missing here
/// (a verb added to `VERBS` only) gets no value of the enum, which the C++
/// reports as an internal error rather than run as another verb.
fn verb_number(verb: &str) -> c_int {
    match verb {
        "audit" => ffi::VERB_AUDIT,
        "explain" => ffi::VERB_EXPLAIN,
        "fix" => ffi::VERB_FIX,
        "matrix" => ffi::VERB_MATRIX,
        _ => -1,
    }
}

/// `enum cm_format`'s value for a format clap accepted (as for the verbs,
/// -1 for a name missing here).
fn format_number(format: &str) -> c_int {
    match format {
        "human" => ffi::FORMAT_HUMAN,
        "json" => ffi::FORMAT_JSON,
        "github" => ffi::FORMAT_GITHUB,
        "sarif" => ffi::FORMAT_SARIF,
        _ => -1,
    }
}

fn request(verb: &str, m: &ArgMatches) -> Owned {
    let mut s = Strings(Vec::new());
    // clap answers only for the options the verb has.
    let has = |id: &str| own_args(verb).iter().any(|arg| arg.get_id() == id);
    let flag = |id: &str| (has(id) && m.get_flag(id)) as c_int;
    let names: Vec<*const c_char> = m
        .get_many::<String>("package")
        .into_iter()
        .flatten()
        .map(|name| s.add(name.clone().into_bytes()))
        .collect();
    let color = m.get_one::<String>("color").map(|when| format!("--color={}", when));
    let cargo_args: Vec<*const c_char> = ["offline", "frozen", "locked", "quiet"]
        .iter()
        .filter(|flag| m.get_flag(flag))
        .map(|flag| format!("--{}", flag))
        .chain(color)
        .map(|arg| s.add(arg.into_bytes()))
        .collect();
    let format = if has("format") { m.get_one::<String>("format").map(String::as_str) } else { None };
    let max_file_size = m.get_one::<u64>("max-file-size").copied();
    let request = Request {
        verb: verb_number(verb),
        manifest_path: s.optional(os_text(m, "manifest-path")),
        packages: names.as_ptr(),
        package_count: names.len(),
        workspace: m.get_flag("workspace") as c_int,
        cargo_args: cargo_args.as_ptr(),
        cargo_arg_count: cargo_args.len(),
        max_file_size: max_file_size.unwrap_or(0),
        has_max_file_size: max_file_size.is_some() as c_int,
        msrv: s.optional(if has("msrv") { text(m, "msrv") } else { None }),
        rustc: s.optional(if has("rustc") { text(m, "rustc") } else { None }),
        format: format.map_or(ffi::FORMAT_HUMAN, format_number),
        run: s.optional(if has("run") { os_text(m, "run") } else { None }),
        dry_run: flag("dry-run"),
        allow_dirty: flag("allow-dirty"),
        deny: flag("deny"),
        verbose: flag("verbose"),
        broken_code: flag("broken-code"),
        all_toolchains: flag("all-toolchains"),
        issues: s.optional(option_env!("CARGO_PKG_REPOSITORY").filter(|url| !url.is_empty()).map(|url| format!("{}/issues", url.trim_end_matches('/')).into_bytes())),
    };
    Owned { request, _strings: s.0, _lists: [names, cargo_args] }
}
