//! The command line, as Cargo's subcommands read theirs: parsed by clap,
//! with each verb's help (`cargo cairnmark help fix`, `fix --help`), usage
//! errors of one line and a hint, and an option that takes one value given
//! twice refused. What was asked is handed to the C++ as a plain
//! `cm_request` (`src/host/cli.h`), which does the work.

use clap::{Args, Parser, Subcommand, ValueEnum};
use std::ffi::{CString, OsString};
use std::os::raw::{c_char, c_int};
use std::ptr;

/// Cargo runs `cargo-cairnmark cairnmark ARGS..`: the tool is the
/// `cairnmark` subcommand of `cargo`.
#[derive(Parser)]
#[command(name = "cargo", bin_name = "cargo")]
enum Cargo {
    Cairnmark(Cairnmark),
}

/// Finds dead and redundant compiler-version conditions of cairnmark, fixes
/// them, shows what a given compiler keeps, and names the CI matrix that
/// compiles every configuration once.
#[derive(Args)]
#[command(version)]
struct Cairnmark {
    #[command(subcommand)]
    verb: Verb,
}

const EXIT_AUDIT: &str = "\
Exit status:
  0  the packages were audited (with --deny: and nothing failed)
  1  with --deny: a use always holds, never holds or is an error, or a part
     of a package that is built was not searched
  2  the command line or the package cannot be used";

const EXIT_EXPLAIN: &str = "\
Exit status:
  0  every use was answered
  2  the command line, the compiler or the package cannot be used";

const EXIT_FIX: &str = "\
Exit status:
  0  every file was fixed or needed nothing
  1  a file was left alone (an error in it, or not searched) or could not be
     written
  2  the command line or the package cannot be used, or fix would overwrite
     uncommitted changes (see --allow-dirty)";

const EXIT_MATRIX: &str = "\
Exit status:
  0  the matrix was printed (with --run: every command passed)
  1  with --run: a command failed, was killed or could not be started
  2  the command line or the package cannot be used";

#[derive(Subcommand)]
enum Verb {
    /// Reports the uses of cairnmark whose selector always or never holds
    ///
    /// For every use of cairnmark's macros in the packages, says whether its
    /// selector holds for every compiler from the package's rust-version (or
    /// --msrv) on, for none, or depends on the compiler; a malformed selector
    /// is reported with the macro's own message.
    #[command(after_help = EXIT_AUDIT, verbatim_doc_comment)]
    Audit {
        #[command(flatten)]
        packages: Packages,
        #[command(flatten)]
        msrv: Msrv,
        /// How the report is printed
        #[arg(long, value_enum, default_value_t = AuditFormat::Human)]
        format: AuditFormat,
        /// Exit with status 1 when a use always holds, never holds or is an error
        #[arg(long)]
        deny: bool,
        /// Also list the uses whose answer depends on the compiler
        #[arg(short, long)]
        verbose: bool,
    },
    /// Shows what one compiler keeps of every use
    ///
    /// Answers every use of cairnmark in the packages for the compiler
    /// --rustc names: kept or removed, applied or not applied (attr), true or
    /// false (cfg!).
    #[command(after_help = EXIT_EXPLAIN, verbatim_doc_comment)]
    Explain {
        /// The compiler: 1.70.0, 1.70.0-beta, nightly-2024-01-01,
        /// 1.77.0-nightly-2024-01-01, dev-1.80.0, or current (the rustc Cargo
        /// would use)
        #[arg(long, value_name = "VERSION", verbatim_doc_comment)]
        rustc: String,
        #[command(flatten)]
        packages: Packages,
        /// How the answers are printed
        #[arg(long, value_enum, default_value_t = ExplainFormat::Human)]
        format: ExplainFormat,
    },
    /// Rewrites the sources so that no use always or never holds
    ///
    /// Removes the selectors that always hold and the items whose selector
    /// never holds, for the compilers from the package's rust-version (or
    /// --msrv) on; simplifies the selectors that depend on the compiler but
    /// have parts that are decided. Refuses to write over changes git shows
    /// as not committed.
    #[command(after_help = EXIT_FIX, verbatim_doc_comment)]
    Fix {
        #[command(flatten)]
        packages: Packages,
        #[command(flatten)]
        msrv: Msrv,
        /// Print the changes as a unified diff and write nothing
        #[arg(long)]
        dry_run: bool,
        /// Fix files even when git shows uncommitted changes in them, or
        /// outside a git repository
        #[arg(long, verbatim_doc_comment)]
        allow_dirty: bool,
    },
    /// Names the fewest toolchains a CI must run to compile every configuration once
    ///
    /// Cuts the supported compilers into classes on which every use gives
    /// the same answer, and names one toolchain rustup installs per class.
    #[command(after_help = EXIT_MATRIX, verbatim_doc_comment)]
    Matrix {
        #[command(flatten)]
        packages: Packages,
        #[command(flatten)]
        msrv: Msrv,
        /// How the matrix (or with --run, the results) is printed
        #[arg(long, value_enum, default_value_t = MatrixFormat::Human)]
        format: MatrixFormat,
        /// Run CMD once for each toolchain, `{}` in it replaced by the toolchain
        ///
        /// CMD is split into words at spaces, with '...' and "..." quoting, and
        /// run without a shell. The tool's progress goes to stderr and the
        /// commands' output to stdout; with --format json, stdout holds only the
        /// results (an object per toolchain, then a summary) and the commands'
        /// output goes to stderr.
        #[arg(long, value_name = "CMD", verbatim_doc_comment)]
        run: Option<OsString>,
    },
}

/// Which packages, and what is passed on to `cargo metadata`.
#[derive(Args)]
struct Packages {
    /// Path to the Cargo.toml of the package or workspace
    #[arg(long, value_name = "PATH")]
    manifest_path: Option<OsString>,
    /// A member of the workspace to check (repeatable)
    #[arg(short, long = "package", value_name = "NAME")]
    packages: Vec<String>,
    /// Every member of the workspace
    #[arg(long, visible_alias = "all")]
    workspace: bool,
    /// Passed on to Cargo
    #[arg(long)]
    offline: bool,
    /// Passed on to Cargo
    #[arg(long)]
    frozen: bool,
    /// Passed on to Cargo
    #[arg(long)]
    locked: bool,
    /// Files larger than this are reported as not searched [default: 16 MiB]
    #[arg(long, value_name = "BYTES")]
    max_file_size: Option<u64>,
}

#[derive(Args)]
struct Msrv {
    /// The oldest supported compiler, in place of the packages' rust-version
    #[arg(long, value_name = "X.Y[.Z]")]
    msrv: Option<String>,
}

// The formats of each verb, numbered as `enum cm_format`.
#[derive(Clone, Copy, ValueEnum)]
enum AuditFormat {
    Human = 0,
    Json = 1,
    Github = 2,
    Sarif = 3,
}

#[derive(Clone, Copy, ValueEnum)]
enum ExplainFormat {
    Human = 0,
    Json = 1,
}

#[derive(Clone, Copy, ValueEnum)]
enum MatrixFormat {
    Human = 0,
    Json = 1,
    Github = 2,
}

/// `struct cm_request` of `src/host/cli.h`.
#[repr(C)]
pub struct Request {
    verb: c_int,
    manifest_path: *const c_char,
    packages: *const *const c_char,
    package_count: usize,
    workspace: c_int,
    cargo_args: *const *const c_char,
    cargo_arg_count: usize,
    max_file_size: u64,
    has_max_file_size: c_int,
    msrv: *const c_char,
    rustc: *const c_char,
    format: c_int,
    run: *const c_char,
    dry_run: c_int,
    allow_dirty: c_int,
    deny: c_int,
    verbose: c_int,
}

/// A `Request` with the strings it points to, which live as long as it.
pub struct Owned {
    request: Request,
    _strings: Vec<CString>,
    _packages: Vec<*const c_char>,
    _cargo_args: Vec<*const c_char>,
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
    match Cargo::try_parse_from(args) {
        Ok(Cargo::Cairnmark(top)) => Parsed::Run(request(top.verb)),
        Err(error) => printed(error),
    }
}

fn printed(error: clap::Error) -> Parsed {
    use clap::error::ErrorKind;
    let text = error.render().to_string();
    match error.kind() {
        ErrorKind::DisplayHelp | ErrorKind::DisplayVersion => Parsed::Print {
            text,
            to_stderr: false,
            status: 0,
        },
        // `cargo cairnmark` alone: the help, as a usage error.
        ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand => Parsed::Print {
            text,
            to_stderr: true,
            status: 2,
        },
        _ => Parsed::Print {
            text: usage_error(&text),
            to_stderr: true,
            status: 2,
        },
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

/// Builds the C request; `strings` keeps what its pointers point to.
struct Builder {
    strings: Vec<CString>,
}

impl Builder {
    fn text(&mut self, text: Vec<u8>) -> *const c_char {
        self.strings.push(crate::c_string(text));
        self.strings.last().map_or(ptr::null(), |s| s.as_ptr())
    }

    fn optional(&mut self, text: Option<Vec<u8>>) -> *const c_char {
        text.map_or(ptr::null(), |t| self.text(t))
    }
}

fn request(verb: Verb) -> Owned {
    let mut b = Builder { strings: Vec::new() };
    let mut r = Request {
        verb: 0,
        manifest_path: ptr::null(),
        packages: ptr::null(),
        package_count: 0,
        workspace: 0,
        cargo_args: ptr::null(),
        cargo_arg_count: 0,
        max_file_size: 0,
        has_max_file_size: 0,
        msrv: ptr::null(),
        rustc: ptr::null(),
        format: 0,
        run: ptr::null(),
        dry_run: 0,
        allow_dirty: 0,
        deny: 0,
        verbose: 0,
    };
    let (packages, msrv) = match verb {
        Verb::Audit {
            packages,
            msrv,
            format,
            deny,
            verbose,
        } => {
            r.format = format as c_int;
            r.deny = deny as c_int;
            r.verbose = verbose as c_int;
            (packages, msrv.msrv)
        }
        Verb::Explain {
            rustc,
            packages,
            format,
        } => {
            r.verb = 1;
            r.rustc = b.text(rustc.into_bytes());
            r.format = format as c_int;
            (packages, None)
        }
        Verb::Fix {
            packages,
            msrv,
            dry_run,
            allow_dirty,
        } => {
            r.verb = 2;
            r.dry_run = dry_run as c_int;
            r.allow_dirty = allow_dirty as c_int;
            (packages, msrv.msrv)
        }
        Verb::Matrix {
            packages,
            msrv,
            format,
            run,
        } => {
            r.verb = 3;
            r.format = format as c_int;
            r.run = b.optional(run.map(crate::bytes));
            (packages, msrv.msrv)
        }
    };
    r.msrv = b.optional(msrv.map(String::into_bytes));
    r.manifest_path = b.optional(packages.manifest_path.map(crate::bytes));
    r.workspace = packages.workspace as c_int;
    if let Some(bytes) = packages.max_file_size {
        r.max_file_size = bytes;
        r.has_max_file_size = 1;
    }
    let names: Vec<*const c_char> = packages
        .packages
        .into_iter()
        .map(|name| b.text(name.into_bytes()))
        .collect();
    let cargo_args: Vec<*const c_char> = [
        ("--offline", packages.offline),
        ("--frozen", packages.frozen),
        ("--locked", packages.locked),
    ]
    .iter()
    .filter(|(_, given)| *given)
    .map(|(flag, _)| b.text(flag.as_bytes().to_vec()))
    .collect();
    r.packages = names.as_ptr();
    r.package_count = names.len();
    r.cargo_args = cargo_args.as_ptr();
    r.cargo_arg_count = cargo_args.len();
    Owned {
        request: r,
        _strings: b.strings,
        _packages: names,
        _cargo_args: cargo_args,
    }
}
