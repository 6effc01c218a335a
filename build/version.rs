//! Detection of the compiler version, for the build script.
//!
//! The build script asks the compiler Cargo builds the crate with for its
//! verbose version (`rustc -vV`), through the wrappers Cargo names, and reads
//! the release number and channel from the answer. This runs only at build
//! time; the macros never ask the compiler anything. Std only, Rust 1.48.
//!
//! It is compiled into the build script, which sits on the path of every cold
//! build of a crate that uses the macros, so it is written with plain loops
//! and one number parser rather than iterator chains, closures and the
//! standard parsers: each of those is generic code that rustc instantiates
//! and compiles again in the build script.

// The build script and the tests each use a different part of this module.
#![allow(dead_code)]

use std::ffi::OsString;
use std::process::{Command, Stdio};

// The tests compare and print versions; the build script and the tool only
// read them. Derived, the five traits would cost the build script's compile
// their tables of implementations in the standard library (3% of its
// instructions).

/// The kind of compiler build.
#[cfg_attr(test, derive(Clone, Copy, Debug, PartialEq, Eq))]
pub enum Channel {
    Stable,
    Beta,
    /// A nightly, dated like its toolchain: the day after its commit date.
    Nightly {
        year: u16,
        month: u8,
        day: u8,
    },
    Dev,
}

/// The version of a 1.x.y compiler.
#[cfg_attr(test, derive(Clone, Copy, Debug, PartialEq, Eq))]
pub struct CompilerVersion {
    pub minor: u16,
    pub patch: u16,
    pub channel: Channel,
}

/// The environment variables whose change must rerun the build script.
pub const RERUN_IF_ENV_CHANGED: &[&str] = &["RUSTC", "RUSTC_WRAPPER", "RUSTC_WORKSPACE_WRAPPER"];

/// Most bytes of a command's stdout or stderr quoted in an error.
const SHOWN_BYTES: usize = 2000;
/// Most lines of a command's stdout or stderr quoted in an error.
const SHOWN_LINES: usize = 40;

/// Why an output could not be read.
enum Unreadable {
    /// Not rustc's verbose version at all: a wrapper answered for itself,
    /// or the program is not rustc. Another command may still answer.
    NotVerbose(String),
    /// rustc's verbose version, but with a release that cannot be used.
    /// The compiler has answered; asking it another way would only guess.
    BadRelease(String),
}

impl Unreadable {
    fn into_message(self) -> String {
        match self {
            Unreadable::NotVerbose(message) | Unreadable::BadRelease(message) => message,
        }
    }
}

/// Reads the output of `rustc -vV`.
pub fn parse_verbose_version(output: &str) -> Result<CompilerVersion, String> {
    match read_output(output) {
        Ok(version) => Ok(version),
        Err(unreadable) => Err(unreadable.into_message()),
    }
}

/// Reads the `release:` line and, for a nightly, the `commit-date:` line;
/// fails when there is no release line or its release cannot be used.
fn read_output(output: &str) -> Result<CompilerVersion, Unreadable> {
    if output.trim().is_empty() {
        return Err(Unreadable::NotVerbose("the output is empty".to_string()));
    }
    let release = match field(output, "release") {
        Ok(Some(release)) => release,
        Ok(None) => {
            return Err(Unreadable::NotVerbose(
                "no `release:` line, so this is not the output of `rustc -vV`".to_string(),
            ))
        }
        Err(message) => return Err(Unreadable::BadRelease(message)),
    };
    let (minor, patch, suffix) = match read_release(release) {
        Ok(parts) => parts,
        Err(message) => return Err(Unreadable::BadRelease(message)),
    };
    let channel = match suffix {
        None => Channel::Stable,
        Some("beta") => Channel::Beta,
        Some(tag) if tag.starts_with("beta.") && is_digits(&tag["beta.".len()..]) => Channel::Beta,
        Some("nightly") => match nightly_channel(output) {
            Ok(channel) => channel,
            Err(message) => return Err(Unreadable::BadRelease(message)),
        },
        Some("dev") => Channel::Dev,
        Some(tag) => {
            return Err(Unreadable::BadRelease(format!(
                "unknown channel `{}` in `release: {}` (expected beta, nightly or dev)",
                tag, release
            )))
        }
    };
    Ok(CompilerVersion {
        minor,
        patch,
        channel,
    })
}

/// Returns the value of the `key: value` line named `key`, or none when no
/// line has that key; fails when two such lines disagree.
fn field<'a>(output: &'a str, key: &str) -> Result<Option<&'a str>, String> {
    let mut found: Option<&str> = None;
    for line in output.lines() {
        let (name, value) = match split_at_byte(line.trim(), b':') {
            Some(pair) => pair,
            None => continue,
        };
        if name.trim_end() != key {
            continue;
        }
        let value = value.trim();
        match found {
            Some(earlier) if earlier != value => {
                return Err(format!(
                    "more than one `{}:` line (`{}` and `{}`)",
                    key, earlier, value
                ))
            }
            _ => found = Some(value),
        }
    }
    Ok(found)
}

/// Returns minor, patch and the channel tag after `-` of a release like
/// `1.70.0-nightly`; fails unless it is 1.x.y with x and y in 16 bits.
fn read_release(release: &str) -> Result<(u16, u16, Option<&str>), String> {
    let (numbers, tag) = match split_at_byte(release, b'-') {
        Some((numbers, tag)) => (numbers, Some(tag)),
        None => (release, None),
    };
    let mut parts = numbers.split('.');
    let (major, minor, patch) = match (parts.next(), parts.next(), parts.next(), parts.next()) {
        (Some(major), Some(minor), Some(patch), None)
            if is_digits(major) && is_digits(minor) && is_digits(patch) =>
        {
            (major, minor, patch)
        }
        _ => {
            return Err(format!(
                "`release: {}` is not a release number like 1.70.0",
                release
            ))
        }
    };
    if decimal(major) != Some(1) {
        return Err(format!(
            "`release: {}` has major version {}; only 1.x.y releases are supported",
            release, major
        ));
    }
    let minor = number16(minor, "minor", release)?;
    let patch = number16(patch, "patch", release)?;
    Ok((minor, patch, tag))
}

/// Returns the decimal `digits` as a 16-bit number; fails when it is larger.
fn number16(digits: &str, what: &str, release: &str) -> Result<u16, String> {
    match decimal(digits) {
        Some(number) if number <= u16::MAX as u32 => Ok(number as u16),
        _ => Err(format!(
            "the {} version {} in `release: {}` does not fit in 16 bits",
            what, digits, release
        )),
    }
}

/// Returns the value of the decimal `digits`, or none when they are not all
/// digits, are empty or do not fit in 32 bits (leading zeros are fine).
fn decimal(digits: &str) -> Option<u32> {
    if digits.is_empty() {
        return None;
    }
    let mut value: u32 = 0;
    for &byte in digits.as_bytes() {
        if !byte.is_ascii_digit() {
            return None;
        }
        value = value.checked_mul(10)?.checked_add((byte - b'0') as u32)?;
    }
    Some(value)
}

/// Splits `text` around the first `separator`, an ASCII byte (so both halves
/// are whole characters); none when it does not occur. `str::split_once`
/// does this from Rust 1.52 on only.
fn split_at_byte(text: &str, separator: u8) -> Option<(&str, &str)> {
    for (index, &byte) in text.as_bytes().iter().enumerate() {
        if byte == separator {
            return Some((&text[..index], &text[index + 1..]));
        }
    }
    None
}

fn is_digits(text: &str) -> bool {
    if text.is_empty() {
        return false;
    }
    for &byte in text.as_bytes() {
        if !byte.is_ascii_digit() {
            return false;
        }
    }
    true
}

/// Returns the nightly dated the day after its commit date, or `Dev` when
/// the commit date is missing, unknown or unreadable; fails only when two
/// `commit-date:` lines disagree.
fn nightly_channel(output: &str) -> Result<Channel, String> {
    let date = match field(output, "commit-date")? {
        Some(text) => read_date(text),
        None => None,
    };
    let next = match date {
        Some((year, month, day)) => day_after(year, month, day),
        None => None,
    };
    Ok(match next {
        Some((year, month, day)) => Channel::Nightly { year, month, day },
        None => Channel::Dev,
    })
}

/// Returns the calendar date written YYYY-MM-DD, or none when it is not one.
fn read_date(text: &str) -> Option<(u16, u8, u8)> {
    let bytes = text.as_bytes();
    if bytes.len() != 10 || bytes[4] != b'-' || bytes[7] != b'-' {
        return None;
    }
    // Four and two digits each (decimal fails on anything else), so the
    // numbers fit.
    let year = decimal(&text[..4])? as u16;
    let month = decimal(&text[5..7])? as u8;
    let day = decimal(&text[8..])? as u8;
    if month == 0 || month > 12 || day == 0 || day > days_in_month(year, month) {
        return None;
    }
    Some((year, month, day))
}

/// Returns the date after a valid date, or none past year 65535.
///
/// The calendar is the core's (`src/calendar.hpp`), used by everything else;
/// these few lines stay here because the build script must date a nightly
/// (the day after its commit date) before any C++ is compiled, and the tool
/// reuses this reader as it is.
fn day_after(year: u16, month: u8, day: u8) -> Option<(u16, u8, u8)> {
    if day < days_in_month(year, month) {
        Some((year, month, day + 1))
    } else if month < 12 {
        Some((year, month + 1, 1))
    } else {
        year.checked_add(1).map(|next| (next, 1, 1))
    }
}

fn days_in_month(year: u16, month: u8) -> u8 {
    match month {
        2 if is_leap_year(year) => 29,
        2 => 28,
        4 | 6 | 9 | 11 => 30,
        _ => 31,
    }
}

fn is_leap_year(year: u16) -> bool {
    year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)
}

/// Runs the compiler Cargo gives the build script and reads its version.
/// `env` looks up an environment variable (std::env::var_os in the build script; a table in tests).
///
/// The full command is `$RUSTC_WRAPPER $RUSTC_WORKSPACE_WRAPPER $RUSTC -vV`,
/// as Cargo runs the compiler. When a command fails or does not answer with
/// rustc's verbose version, the outer wrapper is dropped, then both, down to
/// `$RUSTC -vV` alone. A verbose version with an unusable release ends the
/// search at once. The error names every command tried and why it failed.
pub fn detect(env: &dyn Fn(&str) -> Option<OsString>) -> Result<CompilerVersion, String> {
    let mut programs: Vec<OsString> = Vec::new();
    for name in &["RUSTC_WRAPPER", "RUSTC_WORKSPACE_WRAPPER", "RUSTC"] {
        match env(name) {
            Some(program) if !program.is_empty() => programs.push(program),
            _ if *name == "RUSTC" => programs.push(OsString::from("rustc")),
            _ => {}
        }
    }

    let mut message = String::from(
        "cannot detect the version of the compiler Cargo builds with (no version is assumed); tried:",
    );
    // The commands tried: programs[first..], one wrapper fewer each time.
    let mut first = 0;
    loop {
        let failure = match ask(&programs[first..]) {
            Ok(version) => return Ok(version),
            Err(failure) => failure,
        };
        message.push_str("\n- ");
        message.push_str(&failure.report);
        first += 1;
        if failure.final_ || first == programs.len() {
            return Err(message);
        }
    }
}

/// One command that gave no version.
struct Failure {
    /// The command, why it failed and what it printed.
    report: String,
    /// Whether the compiler answered with an unusable release, so that no
    /// other command is to be tried.
    final_: bool,
}

/// Returns the version that `programs... -vV` prints; fails when it cannot
/// start, exits unsuccessfully or prints something unreadable.
fn ask(programs: &[OsString]) -> Result<CompilerVersion, Failure> {
    let shown = show_command(programs);
    let mut command = Command::new(&programs[0]);
    for program in &programs[1..] {
        command.arg(program);
    }
    let output = command.arg("-vV").stdin(Stdio::null()).output();
    let output = match output {
        Ok(output) => output,
        Err(error) => {
            return Err(Failure {
                report: format!("`{}` could not be started: {}", shown, error),
                final_: false,
            })
        }
    };
    let stdout = String::from_utf8_lossy(&output.stdout);
    let stderr = String::from_utf8_lossy(&output.stderr);
    let (reason, final_) = if !output.status.success() {
        (format!("failed ({})", show_status(&output.status)), false)
    } else {
        match read_output(&stdout) {
            Ok(version) => return Ok(version),
            Err(Unreadable::NotVerbose(message)) => (message, false),
            Err(Unreadable::BadRelease(message)) => (message, true),
        }
    };
    Err(Failure {
        report: format!(
            "`{}`: {}{}{}",
            shown,
            reason,
            show_stream("stdout", &stdout),
            show_stream("stderr", &stderr)
        ),
        final_,
    })
}

/// Returns how a command ended as newer releases of std print it: "exit
/// status: 1" (before Rust 1.51, std printed "exit code: 1").
fn show_status(status: &std::process::ExitStatus) -> String {
    match status.code() {
        Some(code) => format!("exit status: {}", code),
        None => format!("{}", status),
    }
}

/// Returns the command line as it could be typed into a shell.
fn show_command(programs: &[OsString]) -> String {
    let mut shown = String::new();
    for program in programs {
        let word = program.to_string_lossy();
        if needs_quotes(&word) {
            shown.push_str(&format!("{:?}", word));
        } else {
            shown.push_str(&word);
        }
        shown.push(' ');
    }
    shown.push_str("-vV");
    shown
}

/// Whether a shell would not read `word` back as one word as it stands.
fn needs_quotes(word: &str) -> bool {
    if word.is_empty() {
        return true;
    }
    for c in word.chars() {
        if c.is_whitespace() || c == '\'' || c == '"' {
            return true;
        }
    }
    false
}

/// Returns `text` as indented lines under `name`, cut after `SHOWN_LINES`
/// lines or `SHOWN_BYTES` bytes.
fn show_stream(name: &str, text: &str) -> String {
    let text = text.trim_end();
    if text.is_empty() {
        return format!("\n    {}: (empty)", name);
    }
    let mut end = text.len().min(SHOWN_BYTES);
    while !text.is_char_boundary(end) {
        end -= 1;
    }
    let mut lines = 0;
    for (index, &byte) in text.as_bytes()[..end].iter().enumerate() {
        if byte == b'\n' {
            lines += 1;
            if lines == SHOWN_LINES {
                end = index;
                break;
            }
        }
    }
    let mut shown = format!("\n    {}:", name);
    for line in text[..end].lines() {
        shown.push_str("\n      | ");
        shown.push_str(line.trim_end_matches('\r'));
    }
    if end < text.len() {
        shown.push_str(&format!(
            "\n      ... ({} more bytes not shown)",
            text.len() - end
        ));
    }
    shown
}
