//! Tests of the build script's compiler-version detection: reading the
//! `rustc -vV` output of real compilers, the nightly's day-after date, and
//! the order in which `detect` tries the wrappers Cargo names, with small
//! shell scripts standing in for wrappers and compilers.

#[path = "../build/version.rs"]
mod version;

use std::ffi::OsString;
use std::sync::atomic::{AtomicBool, Ordering};
use version::{detect, parse_verbose_version, Channel, CompilerVersion};

const fn v(minor: u16, patch: u16, channel: Channel) -> CompilerVersion {
    CompilerVersion {
        minor,
        patch,
        channel,
    }
}

const fn nightly(year: u16, month: u8, day: u8) -> Channel {
    Channel::Nightly { year, month, day }
}

/// The output of a nightly whose commit date line reads `commit_date`.
fn nightly_output(commit_date: &str) -> String {
    format!(
        "rustc 1.97.0-nightly (e50aa6fba {0})\n\
         binary: rustc\n\
         commit-hash: e50aa6fba4e63ab34c72bf9acfd2c307c1155d1a\n\
         commit-date: {0}\n\
         host: x86_64-unknown-linux-gnu\n\
         release: 1.97.0-nightly\n\
         LLVM version: 22.1.4\n",
        commit_date
    )
}

const STABLE_1_95: &str = "rustc 1.95.0 (59807616e 2026-04-14)
binary: rustc
commit-hash: 59807616e1fa2540724bfbac14d7976d7e4a3860
commit-date: 2026-04-14
host: x86_64-unknown-linux-gnu
release: 1.95.0
LLVM version: 22.1.2
";

const DEBIAN_1_63: &str = "rustc 1.63.0
binary: rustc
commit-hash: unknown
commit-date: unknown
host: x86_64-unknown-linux-gnu
release: 1.63.0
LLVM version: 14.0.6
";

#[test]
fn reads_real_outputs() {
    let nightly_1_97 = nightly_output("2026-05-19");
    let crlf = nightly_1_97.replace('\n', "\r\n");
    let warnings = format!(
        "warning: the rustup toolchain override is stale\n\
         warning: `release: 9.9.9` is not what this wrapper expected\n{}",
        STABLE_1_95
    );
    let cases: Vec<(&str, &str, CompilerVersion)> = vec![
        ("stable via rustup", STABLE_1_95, v(95, 0, Channel::Stable)),
        (
            "nightly via rustup",
            &nightly_1_97,
            v(97, 0, nightly(2026, 5, 20)),
        ),
        (
            "Debian, unknown commit",
            DEBIAN_1_63,
            v(63, 0, Channel::Stable),
        ),
        (
            "beta with number",
            "rustc 1.19.0-beta.1 (a87984118 2017-06-06)\n\
             binary: rustc\n\
             commit-hash: a87984118\n\
             commit-date: 2017-06-06\n\
             host: x86_64-unknown-linux-gnu\n\
             release: 1.19.0-beta.1\n\
             LLVM version: 4.0\n",
            v(19, 0, Channel::Beta),
        ),
        (
            "beta without number",
            "rustc 1.80.0-beta\n\
             binary: rustc\n\
             commit-hash: unknown\n\
             commit-date: unknown\n\
             host: x86_64-unknown-linux-gnu\n\
             release: 1.80.0-beta\n\
             LLVM version: 18.1.7\n",
            v(80, 0, Channel::Beta),
        ),
        (
            "dev, unknown date",
            "rustc 1.77.2-dev\n\
             binary: rustc\n\
             commit-hash: unknown\n\
             commit-date: unknown\n\
             host: x86_64-unknown-linux-gnu\n\
             release: 1.77.2-dev\n\
             LLVM version: 17.0.6\n",
            v(77, 2, Channel::Dev),
        ),
        (
            "dev, known date",
            "rustc 1.78.0-dev (b6c404a66 2024-06-21)\n\
             binary: rustc\n\
             commit-hash: b6c404a66\n\
             commit-date: 2024-06-21\n\
             host: x86_64-unknown-linux-gnu\n\
             release: 1.78.0-dev\n\
             LLVM version: 18.1.7\n",
            v(78, 0, Channel::Dev),
        ),
        (
            "Fedora, vendor text on the first line",
            "rustc 1.50.0 (Fedora 1.50.0-1.fc33)\n\
             binary: rustc\n\
             commit-hash: unknown\n\
             commit-date: unknown\n\
             host: x86_64-unknown-linux-gnu\n\
             release: 1.50.0\n\
             LLVM version: 11.0.1\n",
            v(50, 0, Channel::Stable),
        ),
        (
            "Homebrew",
            "rustc 1.86.0 (05f9846f8 2025-03-31) (Homebrew)\n\
             binary: rustc\n\
             commit-hash: 05f9846f8\n\
             commit-date: 2025-03-31\n\
             host: aarch64-apple-darwin\n\
             release: 1.86.0\n\
             LLVM version: 19.1.7\n",
            v(86, 0, Channel::Stable),
        ),
        (
            "nightly built from a source tarball",
            "rustc 1.83.0-nightly (90b35a623 2024-11-26) (built from a source tarball)\n\
             binary: rustc\n\
             commit-hash: 90b35a623\n\
             commit-date: 2024-11-26\n\
             host: x86_64-unknown-linux-gnu\n\
             release: 1.83.0-nightly\n\
             LLVM version: 19.1.4\n",
            v(83, 0, nightly(2024, 11, 27)),
        ),
        (
            "Rust 1.0 with build-date and no LLVM line",
            "rustc 1.0.0 (a59de37e9 2015-05-13) (built 2015-05-14)\n\
             binary: rustc\n\
             commit-hash: a59de37e9\n\
             commit-date: 2015-05-13\n\
             build-date: 2015-05-14\n\
             host: x86_64-unknown-linux-gnu\n\
             release: 1.0.0\n",
            v(0, 0, Channel::Stable),
        ),
        ("warning lines first", &warnings, v(95, 0, Channel::Stable)),
        (
            "Windows line endings",
            &crlf,
            v(97, 0, nightly(2026, 5, 20)),
        ),
        (
            "unknown lines, padding and blank lines",
            "\n  rustc 1.95.0 (59807616e 2026-04-14)\n\
             binary: rustc\n\
             target-features: none\n\
             \x20\x20release:   1.95.0  \n\
             codegen backend: llvm\n\
             host: x86_64-unknown-linux-gnu\n\n",
            v(95, 0, Channel::Stable),
        ),
        (
            "the same release line twice",
            "release: 1.95.0\nrelease: 1.95.0\n",
            v(95, 0, Channel::Stable),
        ),
        (
            "largest numbers",
            "release: 1.65535.65535\n",
            v(65535, 65535, Channel::Stable),
        ),
        (
            "nightly without a commit-date line",
            "rustc 1.97.0-nightly\nrelease: 1.97.0-nightly\n",
            v(97, 0, Channel::Dev),
        ),
    ];
    for (name, output, expected) in cases {
        assert_eq!(
            parse_verbose_version(output),
            Ok(expected),
            "case: {}",
            name
        );
    }
}

#[test]
fn rejects_unreadable_outputs() {
    let cases: &[(&str, &str, &str)] = &[
        (
            "driver without release line",
            "rustc unknown\n",
            "no `release:` line",
        ),
        (
            "release unknown",
            "rustc unknown\nbinary: rustc\ncommit-date: unknown\nrelease: unknown\n",
            "`release: unknown` is not a release number",
        ),
        (
            "clippy-driver answering for itself",
            "clippy 0.1.79 (129f3b9 2024-06-10)\n",
            "no `release:` line",
        ),
        (
            "major version 2",
            "rustc 2.0.0\nrelease: 2.0.0\n",
            "major version 2",
        ),
        ("major version 0", "release: 0.12.0\n", "major version 0"),
        (
            "letter for the minor",
            "release: 1.x.0\n",
            "`release: 1.x.0` is not a release number",
        ),
        (
            "no patch",
            "release: 1.70\n",
            "`release: 1.70` is not a release number",
        ),
        (
            "four numbers",
            "release: 1.70.0.1\n",
            "is not a release number",
        ),
        (
            "empty release",
            "release:\n",
            "`release: ` is not a release number",
        ),
        ("empty output", "", "the output is empty"),
        ("only blank lines", "\n \r\n", "the output is empty"),
        (
            "minor overflow",
            "release: 1.70000.0\n",
            "minor version 70000 in `release: 1.70000.0` does not fit",
        ),
        (
            "patch overflow",
            "release: 1.70.65536\n",
            "patch version 65536",
        ),
        (
            "unknown channel",
            "release: 1.70.0-alpha\n",
            "unknown channel `alpha`",
        ),
        (
            "beta with a bad number",
            "release: 1.70.0-beta.x\n",
            "unknown channel `beta.x`",
        ),
        (
            "dash without channel",
            "release: 1.70.0-\n",
            "unknown channel ``",
        ),
        (
            "two release lines disagree",
            "release: 1.70.0\nrelease: 1.71.0\n",
            "more than one `release:` line",
        ),
        (
            "two commit dates disagree",
            "release: 1.97.0-nightly\ncommit-date: 2026-05-19\ncommit-date: 2026-05-18\n",
            "more than one `commit-date:` line",
        ),
    ];
    for &(name, output, phrase) in cases {
        match parse_verbose_version(output) {
            Ok(version) => panic!("case {}: read as {:?}", name, version),
            Err(message) => assert!(
                message.contains(phrase),
                "case {}: message {:?} lacks {:?}",
                name,
                message,
                phrase
            ),
        }
    }
}

#[test]
fn nightly_is_dated_the_day_after_its_commit() {
    let cases: &[(&str, Channel)] = &[
        ("2026-05-19", nightly(2026, 5, 20)),
        ("2024-02-28", nightly(2024, 2, 29)),
        ("2024-02-29", nightly(2024, 3, 1)),
        ("2023-02-28", nightly(2023, 3, 1)),
        ("2000-02-28", nightly(2000, 2, 29)),
        ("2100-02-28", nightly(2100, 3, 1)),
        ("2024-12-31", nightly(2025, 1, 1)),
        ("2026-04-30", nightly(2026, 5, 1)),
        ("2026-01-31", nightly(2026, 2, 1)),
        ("2026-11-30", nightly(2026, 12, 1)),
        ("2026-12-30", nightly(2026, 12, 31)),
        // Unknown or impossible commit dates leave a dev build.
        ("unknown", Channel::Dev),
        ("2023-02-29", Channel::Dev),
        ("2100-02-29", Channel::Dev),
        ("2026-04-31", Channel::Dev),
        ("2026-13-01", Channel::Dev),
        ("2026-00-10", Channel::Dev),
        ("2026-05-00", Channel::Dev),
        ("2026-5-19", Channel::Dev),
        ("2026-05-19x", Channel::Dev),
        ("26-05-19", Channel::Dev),
        ("", Channel::Dev),
    ];
    for &(commit_date, channel) in cases {
        assert_eq!(
            parse_verbose_version(&nightly_output(commit_date)),
            Ok(v(97, 0, channel)),
            "commit-date: {}",
            commit_date
        );
    }
}

/// Looks variables up in `vars` as `detect` would in the environment.
fn lookup(vars: &[(&str, String)], name: &str) -> Option<OsString> {
    vars.iter()
        .find(|(key, _)| *key == name)
        .map(|(_, value)| OsString::from(value))
}

/// Held by every test that starts processes: a script being written while
/// another thread forks could not be executed ("text file busy"). A flag
/// rather than a `Mutex`, which a `static` can hold from Rust 1.63 on only.
static PROCESSES: AtomicBool = AtomicBool::new(false);

/// Releases `PROCESSES` when dropped, a panicking test's too.
struct Serialized;

impl Drop for Serialized {
    fn drop(&mut self) {
        PROCESSES.store(false, Ordering::Release);
    }
}

fn serialize() -> Serialized {
    while PROCESSES
        .compare_exchange(false, true, Ordering::Acquire, Ordering::Relaxed)
        .is_err()
    {
        std::thread::yield_now();
    }
    Serialized
}

#[cfg(unix)]
mod fake {
    use std::fs;
    use std::os::unix::fs::PermissionsExt;
    use std::path::PathBuf;

    /// A temporary directory of shell scripts, removed when dropped.
    pub struct Scripts {
        pub dir: PathBuf,
    }

    impl Scripts {
        pub fn new(test: &str) -> Scripts {
            let dir = std::env::temp_dir().join(format!(
                "cairnmark-build-version-{}-{}",
                std::process::id(),
                test
            ));
            let _ = fs::remove_dir_all(&dir);
            fs::create_dir_all(&dir).expect("create the script directory");
            Scripts { dir }
        }

        /// Writes an executable script `name` running `body`; returns its path.
        pub fn script(&self, name: &str, body: &str) -> String {
            let path = self.dir.join(name);
            fs::write(&path, format!("#!/bin/sh\n{}\n", body)).expect("write a script");
            fs::set_permissions(&path, fs::Permissions::from_mode(0o755)).expect("chmod a script");
            path.to_str().expect("a UTF-8 temporary path").to_string()
        }

        /// A script that prints the verbose version of `release` when
        /// called with `-vV` alone, and fails otherwise.
        pub fn compiler(&self, name: &str, release: &str) -> String {
            self.script(
                name,
                &format!(
                    "[ \"$*\" = \"-vV\" ] || {{ echo \"unexpected arguments: $*\" >&2; exit 2; }}\n\
                     echo \"rustc {0} (0123456789 2024-01-01)\"\n\
                     echo \"binary: rustc\"\n\
                     echo \"commit-hash: unknown\"\n\
                     echo \"commit-date: 2024-01-01\"\n\
                     echo \"host: x86_64-unknown-linux-gnu\"\n\
                     echo \"release: {0}\"",
                    release
                ),
            )
        }
    }

    impl Drop for Scripts {
        fn drop(&mut self) {
            let _ = fs::remove_dir_all(&self.dir);
        }
    }
}

#[cfg(unix)]
#[test]
fn detect_falls_back_through_fewer_wrappers() {
    let _processes = serialize();
    let scripts = fake::Scripts::new("fallback");
    let rustc = scripts.compiler("rustc-1.80.1", "1.80.1");
    let rustc_2 = scripts.compiler("rustc-2", "2.0.0");
    let rustc_nightly = scripts.compiler("rustc-nightly", "1.76.0-nightly");
    let answering = scripts.script(
        "answering-wrapper",
        "echo 'rustc 1.81.0'; echo 'release: 1.81.0'",
    );
    let failing = scripts.script(
        "failing-wrapper",
        "echo 'cannot reach the cache server' >&2; exit 3",
    );
    let clippy = scripts.script("clippy-driver", "echo 'clippy 0.1.79 (129f3b9 2024-06-10)'");
    let forward = scripts.script("forward", "exec \"$@\"");
    let warning = scripts.script(
        "warning-wrapper",
        "echo 'warning: stale cache'; exec \"$@\"",
    );
    let broken_rustc = scripts.script("broken-rustc", "echo 'error: broken toolchain' >&2; exit 1");
    let chatty = scripts.script(
        "chatty-rustc",
        "i=0; while [ $i -lt 3000 ]; do echo \"noise line $i\"; i=$((i+1)); done; exit 1",
    );
    let missing = scripts.dir.join("missing").to_str().unwrap().to_string();

    struct Case<'a> {
        name: &'a str,
        rustc: Option<&'a str>,
        wrapper: Option<&'a str>,
        workspace_wrapper: Option<&'a str>,
        // The version, or the phrases of the error and the number of commands it reports.
        expected: Result<CompilerVersion, (Vec<String>, usize)>,
    }
    let stable_1_80_1 = Ok(v(80, 1, Channel::Stable));
    let stable_1_81 = Ok(v(81, 0, Channel::Stable));
    let cases = vec![
        Case {
            name: "rustc alone",
            rustc: Some(&rustc),
            wrapper: None,
            workspace_wrapper: None,
            expected: stable_1_80_1.clone(),
        },
        Case {
            name: "nightly rustc alone",
            rustc: Some(&rustc_nightly),
            wrapper: None,
            workspace_wrapper: None,
            expected: Ok(v(76, 0, nightly(2024, 1, 2))),
        },
        Case {
            name: "forwarding wrapper",
            rustc: Some(&rustc),
            wrapper: Some(&forward),
            workspace_wrapper: None,
            expected: stable_1_80_1.clone(),
        },
        Case {
            name: "forwarding wrappers",
            rustc: Some(&rustc),
            wrapper: Some(&forward),
            workspace_wrapper: Some(&forward),
            expected: stable_1_80_1.clone(),
        },
        Case {
            name: "the wrapper's own answer is taken",
            rustc: Some(&rustc),
            wrapper: Some(&answering),
            workspace_wrapper: None,
            expected: stable_1_81.clone(),
        },
        Case {
            name: "the workspace wrapper's own answer is taken",
            rustc: Some(&rustc),
            wrapper: None,
            workspace_wrapper: Some(&answering),
            expected: stable_1_81.clone(),
        },
        Case {
            name: "failing outer wrapper dropped first",
            rustc: Some(&rustc),
            wrapper: Some(&failing),
            workspace_wrapper: Some(&answering),
            expected: stable_1_81.clone(),
        },
        Case {
            name: "clippy as outer wrapper dropped first",
            rustc: Some(&rustc),
            wrapper: Some(&clippy),
            workspace_wrapper: Some(&answering),
            expected: stable_1_81.clone(),
        },
        Case {
            name: "failing wrapper",
            rustc: Some(&rustc),
            wrapper: Some(&failing),
            workspace_wrapper: None,
            expected: stable_1_80_1.clone(),
        },
        Case {
            name: "clippy-driver as wrapper",
            rustc: Some(&rustc),
            wrapper: Some(&clippy),
            workspace_wrapper: None,
            expected: stable_1_80_1.clone(),
        },
        Case {
            name: "clippy-driver as workspace wrapper",
            rustc: Some(&rustc),
            wrapper: None,
            workspace_wrapper: Some(&clippy),
            expected: stable_1_80_1.clone(),
        },
        Case {
            name: "wrapper that does not exist",
            rustc: Some(&rustc),
            wrapper: Some(&missing),
            workspace_wrapper: None,
            expected: stable_1_80_1.clone(),
        },
        Case {
            name: "both wrappers broken",
            rustc: Some(&rustc),
            wrapper: Some(&failing),
            workspace_wrapper: Some(&clippy),
            expected: stable_1_80_1.clone(),
        },
        Case {
            name: "wrapper printing a warning first",
            rustc: Some(&rustc),
            wrapper: Some(&warning),
            workspace_wrapper: None,
            expected: stable_1_80_1.clone(),
        },
        Case {
            name: "empty wrapper variables count as unset",
            rustc: Some(&broken_rustc),
            wrapper: Some(""),
            workspace_wrapper: Some(""),
            expected: Err((
                vec![
                    format!("- `{} -vV`: failed (exit status: 1)", broken_rustc),
                    "| error: broken toolchain".to_string(),
                    "stdout: (empty)".to_string(),
                ],
                1,
            )),
        },
        Case {
            name: "everything broken",
            rustc: Some(&missing),
            wrapper: Some(&failing),
            workspace_wrapper: Some(&clippy),
            expected: Err((
                vec![
                    "cannot detect the version of the compiler".to_string(),
                    format!(
                        "- `{} {} {} -vV`: failed (exit status: 3)",
                        failing, clippy, missing
                    ),
                    "| cannot reach the cache server".to_string(),
                    format!("- `{} {} -vV`: no `release:` line", clippy, missing),
                    "| clippy 0.1.79".to_string(),
                    format!("- `{} -vV` could not be started", missing),
                ],
                3,
            )),
        },
        Case {
            name: "an unusable release is not retried",
            rustc: Some(&rustc_2),
            wrapper: Some(&forward),
            workspace_wrapper: None,
            expected: Err((
                vec![
                    format!(
                        "- `{} {} -vV`: `release: 2.0.0` has major version 2",
                        forward, rustc_2
                    ),
                    "| release: 2.0.0".to_string(),
                ],
                1,
            )),
        },
        Case {
            name: "long output is cut",
            rustc: Some(&chatty),
            wrapper: None,
            workspace_wrapper: None,
            expected: Err((
                vec![
                    "| noise line 0\n".to_string(),
                    "| noise line 39\n".to_string(),
                    "more bytes not shown".to_string(),
                ],
                1,
            )),
        },
    ];

    for case in cases {
        let mut vars: Vec<(&str, String)> = Vec::new();
        for (name, value) in &[
            ("RUSTC", case.rustc),
            ("RUSTC_WRAPPER", case.wrapper),
            ("RUSTC_WORKSPACE_WRAPPER", case.workspace_wrapper),
        ] {
            if let Some(value) = value {
                vars.push((name, value.to_string()));
            }
        }
        let env = |name: &str| lookup(&vars, name);
        let result = detect(&env);
        match (&case.expected, &result) {
            (Ok(expected), Ok(version)) => assert_eq!(version, expected, "case: {}", case.name),
            (Err((phrases, commands)), Err(message)) => {
                for phrase in phrases {
                    assert!(
                        message.contains(phrase.as_str()),
                        "case {}: message lacks {:?}:\n{}",
                        case.name,
                        phrase,
                        message
                    );
                }
                assert_eq!(
                    message.matches("\n- `").count(),
                    *commands,
                    "case {}: commands reported in:\n{}",
                    case.name,
                    message
                );
                assert!(
                    message.len() < 4000,
                    "case {}: message too long:\n{}",
                    case.name,
                    message
                );
                assert!(
                    !message.contains("noise line 40\n"),
                    "case {}: not cut:\n{}",
                    case.name,
                    message
                );
            }
            (expected, result) => panic!(
                "case {}: expected {:?}, got {:?}",
                case.name, expected, result
            ),
        }
    }
}

#[cfg(unix)]
#[test]
fn detect_runs_the_outer_wrapper_first() {
    let _processes = serialize();
    let scripts = fake::Scripts::new("order");
    let log = scripts.dir.join("log");
    let log_text = log.to_str().unwrap();
    let rustc = scripts.compiler("rustc", "1.80.1");
    let outer = scripts.script(
        "outer",
        &format!("echo \"outer $*\" >> '{}'; exec \"$@\"", log_text),
    );
    let inner = scripts.script(
        "inner",
        &format!("echo \"inner $*\" >> '{}'; exec \"$@\"", log_text),
    );
    let vars = vec![
        ("RUSTC", rustc.clone()),
        ("RUSTC_WRAPPER", outer),
        ("RUSTC_WORKSPACE_WRAPPER", inner.clone()),
    ];
    let env = |name: &str| lookup(&vars, name);
    assert_eq!(detect(&env), Ok(v(80, 1, Channel::Stable)));
    assert_eq!(
        std::fs::read_to_string(&log).expect("the wrappers wrote the log"),
        format!("outer {0} {1} -vV\ninner {1} -vV\n", inner, rustc)
    );
}

#[test]
fn detect_reads_the_real_rustc() {
    let _processes = serialize();
    let output = std::process::Command::new("rustc")
        .arg("-vV")
        .output()
        .expect("rustc on PATH");
    assert!(output.status.success(), "rustc -vV failed: {:?}", output);
    let expected = parse_verbose_version(&String::from_utf8_lossy(&output.stdout))
        .expect("rustc -vV is readable");
    assert!(expected.minor >= 63, "{:?}", expected);
    // Unset and empty both mean the rustc found on PATH.
    for vars in &[vec![], vec![("RUSTC", String::new())]] {
        let env = |name: &str| lookup(vars, name);
        assert_eq!(detect(&env), Ok(expected), "with {:?}", vars);
    }
}
