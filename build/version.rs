//! Detection of the compiler version, for the build script.
//!
//! The build script asks the compiler Cargo builds the crate with for its
//! verbose version (`rustc -vV`), through the wrappers Cargo names, and reads
//! the release number and channel from the answer. This runs only at build
//! time; the macros never ask the compiler anything. Std only, Rust 1.63.

// The build script and the tests each use a different part of this module.
#![allow(dead_code)]

use std::ffi::{OsStr, OsString};
use std::process::{Command, Stdio};

/// The kind of compiler build.
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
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
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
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
    read_output(output).map_err(Unreadable::into_message)
}

/// Reads the `release:` line and, for a nightly, the `commit-date:` line;
/// fails when there is no release line or its release cannot be used.
fn read_output(output: &str) -> Result<CompilerVersion, Unreadable> {
    if output.trim().is_empty() {
        return Err(Unreadable::NotVerbose("the output is empty".to_string()));
    }
    let release = match field(output, "release").map_err(Unreadable::BadRelease)? {
        Some(release) => release,
        None => {
            return Err(Unreadable::NotVerbose(
                "no `release:` line, so this is not the output of `rustc -vV`".to_string(),
            ))
        }
    };
    let (minor, patch, suffix) = read_release(release).map_err(Unreadable::BadRelease)?;
    let channel = match suffix {
        None => Channel::Stable,
        Some("beta") => Channel::Beta,
        Some(tag) if tag.starts_with("beta.") && is_digits(&tag["beta.".len()..]) => Channel::Beta,
        Some("nightly") => nightly_channel(output).map_err(Unreadable::BadRelease)?,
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
        let (name, value) = match line.trim().split_once(':') {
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
    let (numbers, tag) = match release.split_once('-') {
        Some((numbers, tag)) => (numbers, Some(tag)),
        None => (release, None),
    };
    let parts: Vec<&str> = numbers.split('.').collect();
    if parts.len() != 3 || !parts.iter().all(|part| is_digits(part)) {
        return Err(format!(
            "`release: {}` is not a release number like 1.70.0",
            release
        ));
    }
    if parts[0].trim_start_matches('0') != "1" {
        return Err(format!(
            "`release: {}` has major version {}; only 1.x.y releases are supported",
            release, parts[0]
        ));
    }
    let minor = number16(parts[1], "minor", release)?;
    let patch = number16(parts[2], "patch", release)?;
    Ok((minor, patch, tag))
}

/// Returns the decimal `digits` as a 16-bit number; fails when it is larger.
fn number16(digits: &str, what: &str, release: &str) -> Result<u16, String> {
    digits.parse::<u16>().map_err(|_| {
        format!(
            "the {} version {} in `release: {}` does not fit in 16 bits",
            what, digits, release
        )
    })
}

fn is_digits(text: &str) -> bool {
    !text.is_empty() && text.bytes().all(|byte| byte.is_ascii_digit())
}

/// Returns the nightly dated the day after its commit date, or `Dev` when
/// the commit date is missing, unknown or unreadable; fails only when two
/// `commit-date:` lines disagree.
fn nightly_channel(output: &str) -> Result<Channel, String> {
    let date = field(output, "commit-date")?
        .and_then(read_date)
        .and_then(|(year, month, day)| day_after(year, month, day));
    Ok(match date {
        Some((year, month, day)) => Channel::Nightly { year, month, day },
        None => Channel::Dev,
    })
}

/// Returns the calendar date written YYYY-MM-DD, or none when it is not one.
fn read_date(text: &str) -> Option<(u16, u8, u8)> {
    let parts: Vec<&str> = text.split('-').collect();
    if parts.len() != 3
        || parts[0].len() != 4
        || parts[1].len() != 2
        || parts[2].len() != 2
        || !parts.iter().all(|part| is_digits(part))
    {
        return None;
    }
    let year: u16 = parts[0].parse().ok()?;
    let month: u8 = parts[1].parse().ok()?;
    let day: u8 = parts[2].parse().ok()?;
    if !(1..=12).contains(&month) || day < 1 || day > days_in_month(year, month) {
        return None;
    }
    Some((year, month, day))
}

/// Returns the date after a valid date, or none past year 65535.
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
pub fn detect(env: &dyn Fn(&str) -> Option<std::ffi::OsString>) -> Result<CompilerVersion, String> {
    let rustc = non_empty(env("RUSTC")).unwrap_or_else(|| OsString::from("rustc"));
    let mut programs: Vec<OsString> = Vec::new();
    programs.extend(non_empty(env("RUSTC_WRAPPER")));
    programs.extend(non_empty(env("RUSTC_WORKSPACE_WRAPPER")));
    programs.push(rustc);

    let mut failures: Vec<String> = Vec::new();
    loop {
        match ask(&programs) {
            Ok(version) => return Ok(version),
            Err(failure) => {
                failures.push(failure.report);
                if failure.final_ || programs.len() == 1 {
                    break;
                }
            }
        }
        programs.remove(0);
    }
    let mut message = String::from(
        "cannot detect the version of the compiler Cargo builds with (no version is assumed); tried:",
    );
    for report in &failures {
        message.push_str("\n- ");
        message.push_str(report);
    }
    Err(message)
}

fn non_empty(value: Option<OsString>) -> Option<OsString> {
    value.filter(|value| !value.is_empty())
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
    let output = Command::new(&programs[0])
        .args(&programs[1..])
        .arg("-vV")
        .stdin(Stdio::null())
        .output();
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
        (format!("failed ({})", output.status), false)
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

/// Returns the command line as it could be typed into a shell.
fn show_command(programs: &[OsString]) -> String {
    let mut words: Vec<String> = programs.iter().map(|program| show_word(program)).collect();
    words.push("-vV".to_string());
    words.join(" ")
}

fn show_word(word: &OsStr) -> String {
    let text = word.to_string_lossy();
    if text.is_empty() || text.contains(|c: char| c.is_whitespace() || c == '\'' || c == '"') {
        format!("{:?}", text)
    } else {
        text.into_owned()
    }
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
    if let Some((index, _)) = text.match_indices('\n').nth(SHOWN_LINES - 1) {
        end = end.min(index);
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
