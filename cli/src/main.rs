//! `cargo cairnmark`: the command-line tool of cairnmark. The tool is C++
//! (`src/host/cli.cpp` in the repository); this `main` hands it the
//! arguments, and the compiler `rustc -vV` reports for `explain --rustc
//! current`, read by the parser the library's build script uses, and exits
//! with its status.

#[path = "../../build/version.rs"]
mod version;

use std::ffi::{CString, OsString};
use std::os::raw::{c_char, c_int};
use version::{Channel, CompilerVersion};

extern "C" {
    fn cairnmark_cli_main(
        argc: c_int,
        argv: *const *const c_char,
        current: *const c_char,
        current_error: *const c_char,
    ) -> c_int;
}

/// The compiler as `explain --rustc` names it: `1.95.0`, `1.95.0-beta`,
/// `1.97.0-nightly-2026-05-20`, `dev-1.80.0`.
fn compiler_name(version: &CompilerVersion) -> String {
    let release = format!("1.{}.{}", version.minor, version.patch);
    match version.channel {
        Channel::Stable => release,
        Channel::Beta => format!("{}-beta", release),
        Channel::Nightly { year, month, day } => {
            format!("{}-nightly-{:04}-{:02}-{:02}", release, year, month, day)
        }
        Channel::Dev => format!("dev-{}", release),
    }
}

/// `text` as a C string; an interior NUL (which no OS argument has) ends it.
fn c_string(text: Vec<u8>) -> CString {
    let end = text.iter().position(|&byte| byte == 0).unwrap_or(text.len());
    CString::new(&text[..end]).expect("no NUL before the end")
}

#[cfg(unix)]
fn bytes(arg: OsString) -> Vec<u8> {
    std::os::unix::ffi::OsStringExt::into_vec(arg)
}

#[cfg(not(unix))]
fn bytes(arg: OsString) -> Vec<u8> {
    arg.to_string_lossy().into_owned().into_bytes()
}

fn main() {
    let args: Vec<CString> = std::env::args_os().map(|arg| c_string(bytes(arg))).collect();
    let argv: Vec<*const c_char> = args.iter().map(|arg| arg.as_ptr()).collect();
    let (current, current_error) = match version::detect(&|name| std::env::var_os(name)) {
        Ok(version) => (Some(c_string(compiler_name(&version).into_bytes())), None),
        Err(message) => (None, Some(c_string(message.into_bytes()))),
    };
    let pointer = |text: &Option<CString>| text.as_ref().map_or(std::ptr::null(), |t| t.as_ptr());
    // SAFETY: argv holds argc pointers to NUL-terminated strings, and the
    // other two are such strings or null; all outlive the call, which keeps
    // none of them.
    let status = unsafe {
        cairnmark_cli_main(
            argv.len() as c_int,
            argv.as_ptr(),
            pointer(&current),
            pointer(&current_error),
        )
    };
    std::process::exit(status);
}
