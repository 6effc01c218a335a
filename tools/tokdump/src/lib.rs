//! Checks, through rustc itself, that cairnmark's C++ text host tokenizes Rust
//! text as rustc does. A test-only tool: not part of the published crate.
//!
//! `corpus!("tests/lexer/corpus.txt")` reads a corpus of texts at expansion
//! time (the path is relative to the `CARGO_MANIFEST_DIR` of the crate being
//! compiled) and lexes each text twice: with rustc's own lexer, through
//! `TokenStream::from_str`, and with the C++ text host. It expands to a
//! `&[(&str, &str, &str)]` of (case name, rustc's dump, the text host's dump),
//! which a test compares. A dump is one line per token, indented per group
//! level (`Ident r#x`, `Punct + Joint`, `Literal "a"`, `Group Bracket`), or
//! `error` for a text that is rejected.
//!
//! # The corpus
//! Cases follow a line `// ---- NAME`; lines before the first are a preamble.
//! The lines after the header that start with `// @` are directives:
//! - `// @rejected`: rustc rejects the text. rustc reports most lexing faults
//!   as compile errors instead of an `Err` from `from_str`, which would fail
//!   the crate that uses the macro, so such a text is lexed by a child rustc
//!   (running this same macro) and its exit status tells whether it rejected.
//! - `// @since 1.MINOR: REASON`: compared only on rustc 1.MINOR or newer,
//!   since older compilers tokenize the text otherwise (the reason says how).
//!
//! The case's text is every following line up to the next header, without the
//! newlines at its end; a `␍` (U+240D) in it stands for a carriage return, so
//! the corpus needs no invisible characters for line-end cases. `skipped!(path)` expands to the (name, reason) pairs
//! of the cases left out on the compiler at hand.

extern crate proc_macro;

use proc_macro::{Delimiter, Spacing, TokenStream, TokenTree};
use std::ffi::CStr;
use std::os::raw::{c_char, c_int};
use std::path::PathBuf;
use std::process::Command;

extern "C" {
    fn cairnmark_tokdump_lex(
        text: *const c_char,
        len: usize,
        out: *mut *mut c_char,
        out_len: *mut usize,
    ) -> c_int;
    fn cairnmark_tokdump_free(p: *mut c_char);
    fn cairnmark_tokdump_library_path() -> *const c_char;
}

/// The dump of a rejected text.
const ERROR: &str = "error";

/// What the child rustc prints before and after lexing, so that a child that
/// never ran the macro is not taken for a compiler that rejected the text.
const CHILD_BEGIN: &str = "cairnmark-tokdump: lexing\n";
const CHILD_END: &str = "cairnmark-tokdump: lexed\n";

/// The comparison table of the corpus at the given path; see the crate docs.
#[proc_macro]
pub fn corpus(input: TokenStream) -> TokenStream {
    expand(input, |cases| {
        let mut rows = Vec::new();
        for case in cases.iter().filter(|c| c.skip_reason().is_none()) {
            let rustc = if case.rejected {
                match rustc_in_child(&case.text)? {
                    dump if dump == ERROR => dump,
                    // A wrong mark must not pass unseen, even where the text host agrees.
                    dump => format!("accepted, though the case is marked @rejected:\n{dump}"),
                }
            } else {
                rustc_dump(&case.text)
            };
            let host = match host_dump(&case.text)? {
                Ok(dump) => dump,
                // Both rejecting is agreement; the message only helps read a mismatch.
                Err(_) if rustc == ERROR => ERROR.to_string(),
                Err(message) => message,
            };
            rows.push(format!(
                "({}, {}, {})",
                lit(&case.name),
                lit(&rustc),
                lit(&host)
            ));
        }
        Ok(format!("&[{}]", rows.join(", ")))
    })
    .map(|table| {
        format!(
            "{{ const _: &[u8] = include_bytes!({}); {} }}",
            lit(&table.0),
            table.1
        )
    })
    .unwrap_or_else(compile_error)
    .parse()
    .expect("the expansion is valid Rust")
}

/// The (name, reason) pairs of the cases `corpus!` leaves out on this compiler.
#[proc_macro]
pub fn skipped(input: TokenStream) -> TokenStream {
    expand(input, |cases| {
        let pairs: Vec<String> = cases
            .iter()
            .filter_map(|c| {
                c.skip_reason()
                    .map(|r| format!("({}, {})", lit(&c.name), lit(&r)))
            })
            .collect();
        Ok(format!("&[{}]", pairs.join(", ")))
    })
    .map(|(_, table)| table)
    .unwrap_or_else(compile_error)
    .parse()
    .expect("the expansion is valid Rust")
}

/// Run by the child rustc of a `@rejected` case: lexes the text of the file
/// at the given path and prints the dump between the child markers.
#[doc(hidden)]
#[proc_macro]
pub fn dump(input: TokenStream) -> TokenStream {
    let text = match string_argument(input).and_then(|path| {
        std::fs::read_to_string(&path).map_err(|e| format!("cannot read {path}: {e}"))
    }) {
        Ok(text) => text,
        Err(message) => return compile_error(message).parse().expect("valid Rust"),
    };
    print!("{CHILD_BEGIN}");
    let dump = rustc_dump(&text);
    print!("{dump}{CHILD_END}");
    TokenStream::new()
}

struct Case {
    name: String,
    text: String,
    rejected: bool,
    since: Option<(u32, String)>,
}

impl Case {
    /// Why this compiler leaves the case out, if it does.
    fn skip_reason(&self) -> Option<String> {
        let (minor, reason) = self.since.as_ref()?;
        if rustc_minor() >= *minor {
            return None;
        }
        Some(format!("compared from rustc 1.{minor}: {reason}"))
    }
}

/// Reads the corpus named by `input` and hands its cases to `body`; answers
/// the corpus path with `body`'s expansion, or an error message.
fn expand(
    input: TokenStream,
    body: impl FnOnce(&[Case]) -> Result<String, String>,
) -> Result<(String, String), String> {
    let relative = string_argument(input)?;
    let dir = std::env::var("CARGO_MANIFEST_DIR")
        .map_err(|_| "CARGO_MANIFEST_DIR is not set; run the build through Cargo".to_string())?;
    let path = PathBuf::from(dir).join(relative);
    let text = std::fs::read_to_string(&path)
        .map_err(|e| format!("cannot read the corpus {}: {e}", path.display()))?;
    let cases = parse_corpus(&text)?;
    let expansion = body(&cases)?;
    let path = path
        .to_str()
        .ok_or("the corpus path is not UTF-8")?
        .to_string();
    Ok((path, expansion))
}

/// The cases of a corpus; fails on a bad directive, a case with no name or
/// text, or a name used twice.
fn parse_corpus(text: &str) -> Result<Vec<Case>, String> {
    let mut cases: Vec<Case> = Vec::new();
    let mut in_directives = false;
    for line in text.split('\n') {
        if let Some(name) = line.strip_prefix("// ----") {
            let name = name.trim().to_string();
            if name.is_empty() {
                return Err("a corpus case has no name".to_string());
            }
            if cases.iter().any(|c| c.name == name) {
                return Err(format!("the corpus case name `{name}` is used twice"));
            }
            cases.push(Case {
                name,
                text: String::new(),
                rejected: false,
                since: None,
            });
            in_directives = true;
            continue;
        }
        let case = match cases.last_mut() {
            Some(case) => case,
            None => continue, // the preamble
        };
        if in_directives {
            if let Some(directive) = line.strip_prefix("// @") {
                apply_directive(case, directive)?;
                continue;
            }
            in_directives = false;
        }
        case.text.push_str(line);
        case.text.push('\n');
    }
    for case in &mut cases {
        let len = case.text.trim_end_matches('\n').len();
        case.text.truncate(len);
        case.text = case.text.replace('\u{240D}', "\r");
        if case.text.is_empty() {
            return Err(format!("the corpus case `{}` has no text", case.name));
        }
    }
    Ok(cases)
}

/// Applies `@rejected` or `@since 1.MINOR: REASON`; fails on anything else.
fn apply_directive(case: &mut Case, directive: &str) -> Result<(), String> {
    if directive.trim() == "rejected" {
        case.rejected = true;
        return Ok(());
    }
    let bad = || {
        format!(
            "bad directive `// @{directive}` in the corpus case `{}`",
            case.name
        )
    };
    let rest = directive.strip_prefix("since 1.").ok_or_else(bad)?;
    let (minor, reason) = rest.split_once(':').ok_or_else(bad)?;
    let minor = minor.trim().parse().map_err(|_| bad())?;
    let reason = reason.trim();
    if reason.is_empty() {
        return Err(bad());
    }
    case.since = Some((minor, reason.to_string()));
    Ok(())
}

/// The minor version of the rustc running this macro.
fn rustc_minor() -> u32 {
    env!("CAIRNMARK_TOKDUMP_RUSTC_MINOR")
        .parse()
        .expect("the build script writes a number")
}

/// The only argument, a string literal (`"..."` without escapes, or a raw
/// string), as its value; fails on anything else.
fn string_argument(input: TokenStream) -> Result<String, String> {
    let mut trees = input.into_iter();
    let literal = match (trees.next(), trees.next()) {
        (Some(TokenTree::Literal(literal)), None) => literal.to_string(),
        _ => return Err("expected one string literal".to_string()),
    };
    let body = literal
        .strip_prefix('r')
        .map(|raw| raw.trim_matches('#'))
        .unwrap_or(&literal);
    match body.strip_prefix('"').and_then(|b| b.strip_suffix('"')) {
        Some(value) if literal.starts_with('r') || !value.contains('\\') => Ok(value.to_string()),
        _ => Err("expected a string literal without escapes, or a raw string".to_string()),
    }
}

/// rustc's tokens of `text` as a dump, or `error` when `from_str` fails.
fn rustc_dump(text: &str) -> String {
    match text.parse::<TokenStream>() {
        Ok(stream) => dump_stream(stream),
        Err(_) => ERROR.to_string(),
    }
}

/// The dump the shim writes for the text host too (see dump.cpp): one line per
/// token, two spaces of indentation per group level.
fn dump_stream(stream: TokenStream) -> String {
    let mut out = String::new();
    let mut stack = vec![stream.into_iter()];
    while let Some(iter) = stack.last_mut() {
        let tree = match iter.next() {
            Some(tree) => tree,
            None => {
                stack.pop();
                continue;
            }
        };
        out.push_str(&"  ".repeat(stack.len() - 1));
        match tree {
            TokenTree::Group(group) => {
                out.push_str("Group ");
                out.push_str(match group.delimiter() {
                    Delimiter::Parenthesis => "Parenthesis",
                    Delimiter::Brace => "Brace",
                    Delimiter::Bracket => "Bracket",
                    Delimiter::None => "None",
                });
                stack.push(group.stream().into_iter());
            }
            TokenTree::Ident(ident) => {
                out.push_str("Ident ");
                escape(&ident.to_string(), &mut out);
            }
            TokenTree::Punct(punct) => {
                out.push_str("Punct ");
                out.push(punct.as_char());
                out.push_str(match punct.spacing() {
                    Spacing::Joint => " Joint",
                    Spacing::Alone => " Alone",
                });
            }
            TokenTree::Literal(literal) => {
                out.push_str("Literal ");
                escape(&literal.to_string(), &mut out);
            }
        }
        out.push('\n');
    }
    out
}

/// Appends `text` with backslashes and control characters escaped, exactly as
/// dump.cpp does.
fn escape(text: &str, out: &mut String) {
    for c in text.chars() {
        match c {
            '\\' => out.push_str("\\\\"),
            '\n' => out.push_str("\\n"),
            '\r' => out.push_str("\\r"),
            '\t' => out.push_str("\\t"),
            c if (c as u32) < 0x20 || c as u32 == 0x7F => {
                out.push_str(&format!("\\x{:02x}", c as u32));
            }
            c => out.push(c),
        }
    }
}

/// The text host's dump of `text`, or its lex error as `error at N: message`;
/// fails when the shim reports an internal failure.
fn host_dump(text: &str) -> Result<Result<String, String>, String> {
    let mut out: *mut c_char = std::ptr::null_mut();
    let mut len = 0usize;
    // SAFETY: the shim reads `text.len()` bytes of `text`, and on success
    // hands out a buffer of `len` bytes that is released right after copying.
    let code =
        unsafe { cairnmark_tokdump_lex(text.as_ptr().cast(), text.len(), &mut out, &mut len) };
    if out.is_null() {
        return Err("the text host failed inside (out of memory?)".to_string());
    }
    // SAFETY: `out` points to `len` bytes written by the shim.
    let bytes = unsafe { std::slice::from_raw_parts(out as *const u8, len) }.to_vec();
    // SAFETY: `out` came from the shim and is freed once.
    unsafe { cairnmark_tokdump_free(out) };
    let dump = String::from_utf8(bytes).map_err(|_| "the text host's dump is not UTF-8")?;
    match code {
        0 => Ok(Ok(dump)),
        1 => Ok(Err(dump)),
        _ => Err(format!("the text host failed inside: {dump}")),
    }
}

/// rustc's verdict on a text it is expected to reject, from a child rustc
/// (the compiler running this macro) that lexes it through this same macro:
/// `error` when it rejects, the dump when it accepts. Fails when the child
/// did not get as far as running the macro.
fn rustc_in_child(text: &str) -> Result<String, String> {
    let rustc = std::env::current_exe().map_err(|e| format!("cannot find rustc: {e}"))?;
    // SAFETY: the shim returns null or a NUL-terminated path owned by the loader.
    let library = unsafe {
        let path = cairnmark_tokdump_library_path();
        if path.is_null() {
            return Err("cannot find the file this macro was loaded from".to_string());
        }
        PathBuf::from(CStr::from_ptr(path).to_string_lossy().into_owned())
    };
    // The child runs in its scratch directory (where rustc would leave a crash
    // report), so the library is named by its absolute path.
    let library = std::fs::canonicalize(&library)
        .map_err(|e| format!("cannot find {}: {e}", library.display()))?;
    let dir = scratch_dir()?;
    let source = dir.join("case.rs");
    let text_file = dir.join("case.txt");
    let result = text_file
        .to_str()
        .filter(|path| !path.contains(['\\', '"']))
        .ok_or_else(|| format!("cannot name {} in a string literal", text_file.display()))
        .and_then(|path| {
            let program = format!("::cairnmark_tokdump::dump!(\"{path}\");\n");
            std::fs::write(&text_file, text)
                .and_then(|_| std::fs::write(&source, program))
                .map_err(|e| format!("cannot write in {}: {e}", dir.display()))
        })
        .and_then(|_| {
            Command::new(&rustc)
                .args(["--crate-type", "lib", "--crate-name", "tokdump_case"])
                .args(["--edition", "2021", "--emit", "metadata", "-A", "warnings"])
                .arg("--out-dir")
                .arg(&dir)
                .arg("--extern")
                .arg(format!("cairnmark_tokdump={}", library.display()))
                .arg(&source)
                .current_dir(&dir)
                .output()
                .map_err(|e| format!("cannot run {}: {e}", rustc.display()))
        });
    let _ = std::fs::remove_dir_all(&dir);
    let output = result?;
    let stdout = String::from_utf8_lossy(&output.stdout);
    let stderr = String::from_utf8_lossy(&output.stderr);
    let lexed = stdout
        .strip_prefix(CHILD_BEGIN)
        .and_then(|s| s.strip_suffix(CHILD_END));
    match (output.status.success(), lexed) {
        (true, Some(dump)) => Ok(dump.to_string()),
        // It began lexing and then failed: from_str came back after rustc
        // reported the text, or never came back (a fatal lexing error unwinds
        // out of it; rustc 1.95 and 1.97 even crash inside it on a mismatched
        // delimiter, while turning the lexer's error into the Err).
        (false, _) if stdout.starts_with(CHILD_BEGIN) && stderr.contains("error") => {
            Ok(ERROR.to_string())
        }
        _ => Err(format!(
            "the child rustc did not run the macro ({}):\n{stdout}\n{stderr}",
            output.status
        )),
    }
}

/// A fresh directory for one child compilation.
fn scratch_dir() -> Result<PathBuf, String> {
    use std::sync::atomic::{AtomicUsize, Ordering};
    static NEXT: AtomicUsize = AtomicUsize::new(0);
    let n = NEXT.fetch_add(1, Ordering::Relaxed);
    let dir = std::env::temp_dir().join(format!("cairnmark-tokdump-{}-{n}", std::process::id()));
    std::fs::create_dir_all(&dir).map_err(|e| format!("cannot create {}: {e}", dir.display()))?;
    Ok(dir)
}

/// A string literal whose value is `s`.
fn lit(s: &str) -> String {
    proc_macro::Literal::string(s).to_string()
}

fn compile_error(message: String) -> String {
    format!("compile_error!({})", lit(&message))
}
