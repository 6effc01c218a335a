//! `cargo-cairnmark` run on audit's fixture crate in `tests/audit-crate`: its
//! human and JSON reports against the expected ones in `tests/expected`, the
//! exit statuses, and the errors of a package or command line it cannot use.
//!
//! Each test runs on its own copy of the fixture, to which it adds what must
//! not be searched: `target/`, a hidden directory, another package, and (on
//! Unix) a link back up the tree.

use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

mod common;
use common::{copy_dir, write, Run, BIN};

/// A use in a file that must not be read: it would show in every report.
const NOT_SEARCHED: &str = "#[cairnmark::since(1.10)]\npub fn hidden() {}\n";

/// A fresh copy of the fixture named `name`, with the directories that are
/// left out added.
fn fixture(name: &str) -> PathBuf {
    let dir = Path::new(env!("CARGO_TARGET_TMPDIR")).join(name);
    let _ = fs::remove_dir_all(&dir);
    copy_dir(&Path::new(env!("CARGO_MANIFEST_DIR")).join("tests/audit-crate"), &dir);
    write(&dir.join("target/debug/build/out.rs"), NOT_SEARCHED);
    write(&dir.join(".git/hooks.rs"), NOT_SEARCHED);
    write(&dir.join("src/.hidden/mod.rs"), NOT_SEARCHED);
    write(
        &dir.join("other/Cargo.toml"),
        "[package]\nname = \"other\"\nversion = \"0.1.0\"\n",
    );
    write(&dir.join("other/src/lib.rs"), NOT_SEARCHED);
    #[cfg(unix)]
    std::os::unix::fs::symlink("..", dir.join("src/up")).unwrap();
    dir
}

fn run(dir: &Path, args: &[&str]) -> Run {
    let output = Command::new(BIN)
        .arg("cairnmark")
        .args(args)
        .arg("--manifest-path")
        .arg(dir.join("Cargo.toml"))
        .output()
        .unwrap();
    Run::of(output)
}

fn expected(name: &str) -> String {
    let path = Path::new(env!("CARGO_MANIFEST_DIR"))
        .join("tests/expected")
        .join(name);
    fs::read_to_string(&path).unwrap_or_else(|e| panic!("{}: {}", path.display(), e))
}

fn assert_output(run: &Run, expected_file: &str) {
    assert_eq!(run.stderr, "");
    assert_eq!(
        run.stdout,
        expected(expected_file),
        "output differs from tests/expected/{}",
        expected_file
    );
}

#[test]
fn audit_reports_always_never_and_errors() {
    let dir = fixture("audit-human");
    let run = run(&dir, &["audit"]);
    assert_eq!(run.status, 0);
    assert_output(&run, "audit.txt");
}

#[test]
fn audit_verbose_lists_where_the_others_hold() {
    let dir = fixture("audit-verbose");
    let run = run(&dir, &["audit", "--verbose"]);
    assert_eq!(run.status, 0);
    assert_output(&run, "audit-verbose.txt");
}

#[test]
fn audit_json_has_one_object_per_use_and_the_summary_last() {
    let dir = fixture("audit-json");
    let run = run(&dir, &["audit", "--format", "json"]);
    assert_eq!(run.status, 0);
    assert_output(&run, "audit.jsonl");
}

#[test]
fn audit_github_has_one_workflow_command_per_finding() {
    let dir = fixture("audit-github");
    let run = run(&dir, &["audit", "--format", "github"]);
    assert_eq!(run.status, 0);
    assert_output(&run, "audit.github");
}

#[test]
fn audit_sarif_is_one_run_with_a_rule_per_verdict() {
    let dir = fixture("audit-sarif");
    let run = run(&dir, &["audit", "--format", "sarif"]);
    assert_eq!(run.status, 0);
    assert_output(&run, "audit.sarif");
    let doc: serde_json::Value = serde_json::from_str(&run.stdout).unwrap();
    assert_eq!(doc["version"], "2.1.0");
    let runs = doc["runs"].as_array().unwrap();
    assert_eq!(runs.len(), 1);
    let rules = runs[0]["tool"]["driver"]["rules"].as_array().unwrap();
    let results = runs[0]["results"].as_array().unwrap();
    // Each result names its rule by id and index; the uses that depend on
    // the compiler are left out, as in the human report.
    for result in results {
        let index = result["ruleIndex"].as_u64().unwrap() as usize;
        assert_eq!(rules[index]["id"], result["ruleId"]);
    }
    assert_eq!(results.len(), 22 - 8 + 2);
}

#[test]
fn deny_fails_only_on_findings() {
    let dir = fixture("audit-deny");
    let denied = run(&dir, &["audit", "--deny"]);
    assert_eq!(denied.status, 1);
    assert_eq!(denied.stdout, expected("audit.txt"));

    // Only uses that depend on the compiler: nothing to deny.
    let clean = Path::new(env!("CARGO_TARGET_TMPDIR")).join("audit-clean");
    let _ = fs::remove_dir_all(&clean);
    write(
        &clean.join("Cargo.toml"),
        "[package]\nname = \"clean\"\nversion = \"0.1.0\"\nrust-version = \"1.63\"\n\n[workspace]\n",
    );
    write(
        &clean.join("src/lib.rs"),
        "#[cairnmark::since(1.70)]\npub fn f() {}\npub fn g() -> bool { cairnmark::cfg!(nightly) }\n",
    );
    let passed = run(&clean, &["audit", "--deny"]);
    assert_eq!(passed.status, 0, "{}", passed.stdout);
    assert_eq!(
        passed.stdout,
        "audit: 2 uses in 1 file (1 searched; rust-version 1.63): 0 always hold, 0 never hold, \
         0 errors, 2 depend on the compiler\n"
    );

    // A use that never holds, in a file no module loads: reported, not denied.
    write(&clean.join("src/unused.rs"), "#[cairnmark::before(1.0)]\npub fn f() {}\n");
    let unused = run(&clean, &["audit", "--deny"]);
    assert_eq!(unused.status, 0, "{}", unused.stdout);
    assert!(
        unused.stdout.contains("  = note: no target's module tree reaches this file, so it is not built\n"),
        "{}",
        unused.stdout
    );
    fs::remove_file(clean.join("src/unused.rs")).unwrap();

    // A file not searched fails --deny, whatever it may hold, once the
    // module tree reaches it; until then it is not part of the build.
    write(&clean.join("src/broken.rs"), "cairnmark::cfg!(\n");
    let unreached = run(&clean, &["audit", "--deny"]);
    assert_eq!(unreached.status, 0, "{}", unreached.stdout);
    assert!(unreached.stdout.contains("so it is not built"), "{}", unreached.stdout);
    let lib = fs::read_to_string(clean.join("src/lib.rs")).unwrap();
    fs::write(clean.join("src/lib.rs"), format!("mod broken;\n{}", lib)).unwrap();
    let skipped = run(&clean, &["audit", "--deny"]);
    assert_eq!(skipped.status, 1, "{}", skipped.stdout);
    assert!(skipped.stdout.contains("src/broken.rs:1:16"), "{}", skipped.stdout);
    assert!(!skipped.stdout.contains("not built"), "{}", skipped.stdout);

    // Reached through a file that never names cairnmark.
    fs::remove_file(clean.join("src/broken.rs")).unwrap();
    fs::write(clean.join("src/lib.rs"), format!("mod middle;\n{}", lib)).unwrap();
    write(&clean.join("src/middle.rs"), "pub mod broken;\n");
    write(&clean.join("src/middle/broken.rs"), "cairnmark::cfg!(\n");
    let deeper = run(&clean, &["audit", "--deny"]);
    assert_eq!(deeper.status, 1, "{}", deeper.stdout);
    assert!(deeper.stdout.contains("src/middle/broken.rs:1:16"), "{}", deeper.stdout);
    assert!(!deeper.stdout.contains("not built"), "{}", deeper.stdout);
}

#[test]
fn msrv_option_replaces_the_rust_version() {
    let dir = fixture("audit-msrv");
    let run = run(&dir, &["audit", "--msrv", "1.70", "--format", "json"]);
    assert_eq!(run.status, 0);
    let line = run
        .stdout
        .lines()
        .find(|line| line.contains("\"line\":14,"))
        .expect("the use at src/lib.rs:14");
    assert_eq!(
        line,
        "{\"file\":\"src/lib.rs\",\"line\":14,\"column\":1,\"macro\":\"since\",\
         \"selector\":\"since(1.70)\",\"verdict\":\"always\",\"message\":\"always holds for \
         every supported compiler (--msrv 1.70): remove the attribute\"}"
    );
}

#[test]
fn explain_three_compilers() {
    let dir = fixture("explain");
    for (compiler, file) in &[
        ("1.63.0", "explain-1.63.0.txt"),
        ("1.80-beta", "explain-1.80.0-beta.txt"),
        ("nightly-2024-01-01", "explain-nightly-2024-01-01.txt"),
    ] {
        let run = run(&dir, &["explain", "--rustc", compiler]);
        assert_eq!(run.status, 0, "{}", compiler);
        assert_output(&run, file);
    }
    let run = run(
        &dir,
        &["explain", "--rustc", "dev-1.80.0", "--format", "json"],
    );
    assert_eq!(run.status, 0);
    assert_output(&run, "explain-dev-1.80.0.jsonl");
}

#[test]
fn explain_takes_the_names_matrix_prints() {
    let dir = fixture("explain-names");
    // Each name, and the first line explain prints for it.
    let cases: &[(&str, &str)] = &[
        ("1.70", "rustc 1.70.0 (stable; 1.70 is the latest 1.70.x, 1.70.0):"),
        ("1.68", "rustc 1.68.2 (stable; 1.68 is the latest 1.68.x, 1.68.2):"),
        ("1.70.0-beta.3", "rustc 1.70.0-beta (beta):"),
        ("beta-2023-10-04", "rustc 1.74.0-beta (beta; beta-2023-10-04 installs 1.74.0-beta.1):"),
        (
            "nightly-2023-03-07",
            "rustc 1.70.0-nightly-2023-03-07 (nightly; nightly-2023-03-07 is 1.70.0 by the six-week model):",
        ),
    ];
    for (name, header) in cases {
        let run = run(&dir, &["explain", "--rustc", name]);
        assert_eq!((run.status, run.stderr.as_str()), (0, ""), "{}", name);
        assert_eq!(run.stdout.lines().next(), Some(*header));
    }
    // Today's toolchains: what the model makes of today, said in the header.
    for name in ["stable", "beta", "nightly"] {
        let run = run(&dir, &["explain", "--rustc", name]);
        assert_eq!((run.status, run.stderr.as_str()), (0, ""), "{}", name);
        let first = run.stdout.lines().next().unwrap();
        assert!(first.starts_with("rustc 1.") && first.contains(&format!("({}; `{}` is 1.", name, name)), "{}", first);
        assert!(first.ends_with(" by the six-week model):"), "{}", first);
    }
    // nightly-2023-03-07 keeps since(1.70) (src/lib.rs:14), which 1.69 would remove.
    let nightly = run(&dir, &["explain", "--rustc", "nightly-2023-03-07"]);
    assert!(nightly.stdout.contains("  src/lib.rs:14:1       since(1.70) "), "{}", nightly.stdout);
    let line = nightly.stdout.lines().find(|l| l.contains("src/lib.rs:14:1")).unwrap();
    assert!(line.ends_with(" kept"), "{}", line);
}

#[test]
fn explain_current_reads_the_compiler_cargo_uses() {
    let dir = fixture("explain-current");
    let run = run(&dir, &["explain", "--rustc", "current"]);
    assert_eq!(run.status, 0, "{}", run.stderr);
    let first = run.stdout.lines().next().unwrap();
    assert!(first.starts_with("rustc 1."), "{}", first);
}

#[test]
fn unusable_packages_and_command_lines() {
    let bare = Path::new(env!("CARGO_TARGET_TMPDIR")).join("no-msrv");
    let _ = fs::remove_dir_all(&bare);
    write(
        &bare.join("Cargo.toml"),
        "[package]\nname = \"bare\"\nversion = \"0.1.0\"\n\n[workspace]\n",
    );
    write(&bare.join("src/lib.rs"), "#[cairnmark::since(1.70)]\npub fn f() {}\n");
    // What the command line allows but the package or the value does not:
    // the tool's own errors, one line each.
    let cases: &[(&[&str], &str)] = &[
        (&["audit", "--msrv", "2.0"], "--msrv `2.0` is not a release like 1.63 or 1.63.0"),
        (&["explain", "--rustc", "1.70.0-betas"], "unknown compiler `1.70.0-betas`"),
        (&["explain", "--rustc", "nightly-2024-02-30"], "unknown compiler `nightly-2024-02-30`"),
        (&["audit", "-p", "elsewhere"], "package `elsewhere` is not a member of the workspace"),
    ];
    // A package that names no rust-version counts from the oldest compiler
    // that builds cairnmark, and is told so.
    let audited = run(&bare, &["audit", "--format", "json"]);
    assert_eq!(audited.status, 0, "{}", audited.stderr);
    assert!(audited.stdout.contains("\"verdict\":\"depends\""), "{}", audited.stdout);
    assert_eq!(
        audited.stderr,
        "note: package `bare` declares no rust-version: its supported compilers count from 1.48, the oldest that \
         builds cairnmark; set `rust-version` in its [package] table, or pass --msrv\n"
    );
    for (args, message) in cases {
        let run = run(&bare, args);
        assert_eq!(run.status, 2, "{:?}", args);
        assert!(run.stderr.starts_with("error: "), "{:?}: {}", args, run.stderr);
        assert!(run.stderr.contains(message), "{:?}: {}", args, run.stderr);
        assert!(!run.stderr.contains("Usage:"), "{:?}: {}", args, run.stderr);
        assert_eq!(run.stdout, "", "{:?}", args);
    }
}

/// The tool run with exactly `args` after Cargo's `cairnmark`, in `dir`.
fn tool(dir: &Path, args: &[&str]) -> Run {
    Run::of(Command::new(BIN).arg("cairnmark").args(args).current_dir(dir).output().unwrap())
}

fn package_with_a_use(name: &str) -> PathBuf {
    let dir = Path::new(env!("CARGO_TARGET_TMPDIR")).join(name);
    let _ = fs::remove_dir_all(&dir);
    write(
        &dir.join("Cargo.toml"),
        "[package]\nname = \"used\"\nversion = \"0.1.0\"\nrust-version = \"1.63\"\n\n[workspace]\n",
    );
    write(&dir.join("src/lib.rs"), "#[cairnmark::since(1.70)]\npub fn f() {}\n");
    dir
}

const HINT: &str = "\n\nFor more information, try '--help'.\n";

#[test]
fn usage_errors_are_one_line_and_the_hint() {
    let dir = package_with_a_use("usage-errors");
    // The error as printed before the hint; nothing of the usage.
    let cases: &[(&[&str], &str)] = &[
        (&["lint"], "error: The subcommand 'lint' wasn't recognized"),
        (&["audit", "--bogus"], "error: Found argument '--bogus' which wasn't expected, or isn't valid in this context"),
        (
            &["audit", "--format", "xml"],
            "error: 'xml' isn't a valid value for '--format <FORMAT>'\n  [possible values: human, json, github, sarif]",
        ),
        (
            &["explain", "--rustc", "1.70.0", "--format", "github"],
            "error: 'github' isn't a valid value for '--format <FORMAT>'\n  [possible values: human, json]",
        ),
        (
            &["audit", "--max-file-size", "lots"],
            "error: Invalid value 'lots' for '--max-file-size <BYTES>': invalid digit found in string",
        ),
        (&["explain"], "error: The following required arguments were not provided:\n  --rustc <VERSION>"),
        // An option of another verb.
        (&["fix", "--format", "json"], "error: Found argument '--format' which wasn't expected, or isn't valid in this context"),
        (&["explain", "--rustc", "1.70.0", "--msrv", "1.63"], "error: Found argument '--msrv' which wasn't expected, or isn't valid in this context"),
        (&["audit", "--run", "true"], "error: Found argument '--run' which wasn't expected, or isn't valid in this context"),
        // An option that takes one value, given twice, even with the same value.
        (
            &["audit", "--msrv", "1.63", "--msrv", "1.70"],
            "error: The argument '--msrv <X.Y[.Z]>' was provided more than once, but cannot be used multiple times",
        ),
        (
            &["matrix", "--format", "json", "--format=json"],
            "error: The argument '--format <FORMAT>' was provided more than once, but cannot be used multiple times",
        ),
        (
            &["explain", "--rustc", "1.63.0", "--rustc", "1.70.0"],
            "error: The argument '--rustc <VERSION>' was provided more than once, but cannot be used multiple times",
        ),
        (
            &["matrix", "--run", "true", "--run", "false"],
            "error: The argument '--run <CMD>' was provided more than once, but cannot be used multiple times",
        ),
        (
            &["fix", "--manifest-path", "Cargo.toml", "--manifest-path", "Cargo.toml"],
            "error: The argument '--manifest-path <PATH>' was provided more than once, but cannot be used multiple times",
        ),
        // clap's suggestion stays.
        (&["audit", "--msr", "1.63"], "error: Found argument '--msr' which wasn't expected, or isn't valid in this context\n\n  Did you mean '--msrv'?"),
    ];
    for (args, error) in cases {
        let run = tool(&dir, args);
        assert_eq!(run.status, 2, "{:?}", args);
        assert_eq!(run.stderr, format!("{}{}", error, HINT), "{:?}", args);
        assert_eq!(run.stdout, "", "{:?}", args);
    }
    // `cargo cairnmark` alone: the help, on stderr, as a usage error.
    let bare = tool(&dir, &[]);
    assert_eq!(bare.status, 2);
    assert!(bare.stderr.contains("Usage: cargo cairnmark <COMMAND>\n"), "{}", bare.stderr);
    assert_eq!(bare.stdout, "");
}

#[test]
fn options_read_as_cargo_reads_them() {
    let dir = package_with_a_use("option-forms");
    let expected = "{\"file\":\"src/lib.rs\",\"line\":1,\"column\":1,\"macro\":\"since\",\"selector\":\"since(1.70)\",\
                    \"verdict\":\"always\",\"message\":\"always holds for every supported compiler (--msrv 1.70): \
                    remove the attribute\"}\n";
    // `--name value`, `--name=value`, the package by -p in both forms, and
    // the binary run by its own name, without Cargo's `cairnmark`.
    let forms: &[&[&str]] = &[
        &["cairnmark", "audit", "--msrv", "1.70", "--format", "json"],
        &["cairnmark", "audit", "--msrv=1.70", "--format=json", "-p", "used"],
        &["cairnmark", "audit", "--format", "json", "-pused", "--msrv", "1.70", "--package=used"],
        &["audit", "--msrv", "1.70", "--format", "json"],
    ];
    for args in forms {
        let run = Run::of(Command::new(BIN).args(*args).current_dir(&dir).output().unwrap());
        assert_eq!((run.status, run.stderr.as_str()), (0, ""), "{:?}", args);
        assert!(run.stdout.starts_with(expected), "{:?}: {}", args, run.stdout);
    }
}

#[test]
fn help_describes_each_verb() {
    let dir = package_with_a_use("help");
    // Each verb: what it does, an option of its own, its exit statuses.
    let verbs = [
        ("audit", "whose selector always or never holds", "--deny", "1  with --deny"),
        ("explain", "what one compiler keeps", "--rustc <VERSION>", "0  the answers were printed"),
        ("fix", "no use always or never holds", "--allow-dirty", "1  a file was left alone"),
        ("matrix", "fewest toolchains", "--run <CMD>", "1  with --run: a command failed"),
    ];
    for (verb, what, option, exit) in &verbs {
        let help = tool(&dir, &["help", verb]);
        assert_eq!((help.status, help.stderr.as_str()), (0, ""), "{}", verb);
        for text in &[*what, *option, "Exit status:\n", *exit, &format!("Usage: cargo cairnmark {} ", verb)] {
            assert!(help.stdout.contains(text), "help {}: no {:?} in\n{}", verb, text, help.stdout);
        }
        // No other verb's options.
        for (other, _, other_option, _) in &verbs {
            if other != verb {
                assert!(!help.stdout.contains(other_option), "help {}: {} in\n{}", verb, other_option, help.stdout);
            }
        }
        assert_eq!(tool(&dir, &[verb, "--help"]).stdout, help.stdout, "{}", verb);
        let short = tool(&dir, &[verb, "-h"]);
        assert_eq!(short.status, 0);
        assert!(short.stdout.contains(option) && short.stdout.contains(exit), "{}", short.stdout);
    }
    let top = tool(&dir, &["--help"]);
    for verb in &["audit", "explain", "fix", "matrix"] {
        assert!(top.stdout.contains(&format!("\n  {} ", verb)), "{}", top.stdout);
    }
    let version = tool(&dir, &["--version"]);
    assert_eq!(version.stdout, format!("cargo-cairnmark {}\n", env!("CARGO_PKG_VERSION")));
}

// `--max-file-size` takes the form its help shows the default in: bytes, or
// a number with a binary unit. The file searched is 40 bytes long.
#[test]
fn file_sizes_with_units() {
    let dir = package_with_a_use("file-sizes");
    let cases: &[(&str, &str)] = &[
        ("16MiB", "\"skipped\":0"),
        ("16 MiB", "\"skipped\":0"),
        ("1KiB", "\"skipped\":0"),
        ("4000000000GiB", "\"skipped\":0"),
        ("0KiB", "\"skipped\":1"),
        ("40", "\"skipped\":0"),
        ("39", "\"skipped\":1"),
    ];
    for (size, summary) in cases {
        let run = tool(&dir, &["audit", "--format", "json", "--max-file-size", size]);
        assert_eq!(run.status, 0, "{}: {}", size, run.stderr);
        let last = run.stdout.lines().last().unwrap_or("");
        assert!(last.contains(summary), "{}: {}", size, run.stdout);
    }
    let refused: &[(&str, &str)] = &[
        ("16 XiB", "invalid digit found in string"),
        ("MiB", "cannot parse integer from empty string"),
        ("20000000000GiB", "more bytes than the tool can count"),
    ];
    for (size, message) in refused {
        let run = tool(&dir, &["audit", "--max-file-size", size]);
        assert_eq!(run.status, 2, "{}", size);
        let expected = format!("error: Invalid value '{}' for '--max-file-size <BYTES>': {}", size, message);
        assert_eq!(run.stderr, format!("{}{}", expected, HINT), "{}", size);
    }
}
