//! `cargo cairnmark matrix` as a user runs it, on small crates written here,
//! `tests/workspace` and the other fixtures: the matrix in its three formats
//! worked out by hand, and `--run` with a command that records its arguments.

use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

mod common;
use common::crates::{manifest, read, run, scratch};
use common::write;

// ---- matrix ------------------------------------------------------------------

/// Three uses whose matrix is worked out in the comment below.
fn matrix_crate(name: &str) -> PathBuf {
    let dir = scratch(name);
    write(&dir.join("Cargo.toml"), &manifest("matrix"));
    write(
        &dir.join("src/lib.rs"),
        "#[cairnmark::since(1.70)]\npub fn recent() {}\n\n\
         pub fn channel() -> bool {\n    cairnmark::cfg!(nightly)\n}\n\n\
         #[cairnmark::attr(all(nightly, since(2024-01-01)), inline)]\npub fn hot() {}\n",
    );
    dir
}

/// `matrix --format json` on `dir` (with `args`), every toolchain's name
/// checked against the names rustup installs; the whole document.
fn matrix_json(dir: &Path, args: &[&str]) -> serde_json::Value {
    let mut all = vec!["matrix", "--format", "json"];
    all.extend_from_slice(args);
    let run = run(dir, &all);
    assert_eq!(run.status, 0, "{}{}", run.stdout, run.stderr);
    let doc: serde_json::Value = serde_json::from_str(&run.stdout).unwrap();
    for each in doc["each"].as_array().unwrap() {
        let name = each["toolchain"].as_str().unwrap();
        assert_eq!(common::naming_fault(name, !each["known"].as_bool().unwrap()), None);
    }
    let names: Vec<&str> = doc["each"].as_array().unwrap().iter().map(|e| e["toolchain"].as_str().unwrap()).collect();
    assert_eq!(doc["toolchains"].as_array().unwrap().iter().map(|t| t.as_str().unwrap()).collect::<Vec<_>>(), names);
    doc
}

fn toolchains(doc: &serde_json::Value) -> Vec<String> {
    doc["toolchains"].as_array().unwrap().iter().map(|t| t.as_str().unwrap().to_string()).collect()
}

// From 1.63 on (1.70's nightlies start on 2023-03-04, five days before
// 1.68.0; a nightly named is at least three days from such a change):
//   stable and beta before 1.70        none holds               -> 1.63.0
//   stable and beta from 1.70          since(1.70)              -> stable
//   nightlies before 2023-03-04        nightly                  -> nightly-2023-03-01
//   nightlies to 2023-12-31            since(1.70), nightly     -> nightly-2023-12-31
//   nightlies from 2024-01-01          all three                -> nightly
//   dev builds from 1.70 answer as today's nightly; those before 1.70 are a
//   class of their own (dev builds answer `nightly` and are after every date).
// Under each toolchain, the fewest uses that tell it from every other one:
// 1.63.0 differs from stable by since(1.70) and from nightly-2023-03-01 by
// cfg!(nightly); today's nightly from all of them by the attr alone.
const MATRIX: &str = "\
matrix: 5 toolchains for 3 uses in 1 file (1 searched; rust-version 1.63)
  1.63.0              stable and beta before 1.70
                      src/lib.rs:1  since(1.70)                                removed
                      src/lib.rs:5  cfg!(nightly)                              false
  stable              stable and beta from 1.70
                      src/lib.rs:1  since(1.70)                                kept
                      src/lib.rs:5  cfg!(nightly)                              false
  nightly-2023-03-01  nightly before 2023-03-04
                      src/lib.rs:1  since(1.70)                                removed
                      src/lib.rs:5  cfg!(nightly)                              true
  nightly-2023-12-31  nightly 2023-03-04 to 2023-12-31
                      src/lib.rs:1  since(1.70)                                kept
                      src/lib.rs:5  cfg!(nightly)                              true
                      src/lib.rs:8  attr(all(nightly, since(2024-01-01)), ..)  not applied
  nightly             nightly from 2024-01-01, dev from 1.70
                      src/lib.rs:8  attr(all(nightly, since(2024-01-01)), ..)  applied
  no toolchain: dev builds only (dev before 1.70)
";

#[test]
fn matrix_in_three_formats() {
    let dir = matrix_crate("matrix-formats");
    let human = run(&dir, &["matrix"]);
    assert_eq!((human.status, human.stderr.as_str()), (0, ""));
    assert_eq!(human.stdout, MATRIX);
    const LIST: &str = r#"["1.63.0","stable","nightly-2023-03-01","nightly-2023-12-31","nightly"]"#;
    let json = matrix_json(&dir, &[]);
    assert_eq!(serde_json::to_string(&json["toolchains"]).unwrap(), LIST);
    // Each toolchain with what it is for, as in the human output.
    let first = &json["each"][0];
    assert_eq!(first["compilers"], "stable and beta before 1.70");
    assert_eq!(first["packages"], serde_json::json!(["matrix"]));
    assert_eq!(
        first["uses"],
        serde_json::json!([
            {"file": "src/lib.rs", "line": 1, "selector": "since(1.70)", "holds": false},
            {"file": "src/lib.rs", "line": 5, "selector": "cfg!(nightly)", "holds": false},
        ])
    );
    assert_eq!(json["without_toolchain"], serde_json::json!([{"compilers": "dev before 1.70", "reason": "dev builds only"}]));
    assert_eq!((json["summary"]["uses"].as_u64(), json["summary"]["files"].as_u64()), (Some(3), Some(1)));
    let github = run(&dir, &["matrix", "--format=github"]);
    let entries: Vec<String> = ["1.63.0", "stable", "nightly-2023-03-01", "nightly-2023-12-31", "nightly"]
        .iter()
        .map(|t| format!(r#"{{"toolchain":"{}","packages":"-p matrix"}}"#, t))
        .collect();
    assert_eq!(github.stdout, format!("toolchains={}\ninclude=[{}]\n", LIST, entries.join(",")));
    // From 1.70 on, the stable classes are one.
    let raised = matrix_json(&dir, &["--msrv", "1.70"]);
    assert_eq!(toolchains(&raised), ["stable", "nightly-2023-12-31", "nightly"]);
}

#[test]
fn matrix_counts_uses_under_cfg_attr_and_leaves_out_only_errors() {
    // Each source, the first line and what the last says is left out.
    let cases: &[(&str, &str, Option<&str>)] = &[
        (
            "#[cfg_attr(unix, cairnmark::since(1.80))]\npub fn f() {}\n",
            "matrix: 2 toolchains for 1 use in 1 file (1 searched; rust-version 1.63)",
            None,
        ),
        (
            "#[cfg_attr(unix, cairnmark::since(1.80))]\npub fn f() {}\n#[cairnmark::since(1.x)]\npub fn g() {}\n",
            "matrix: 2 toolchains for 1 use in 1 file (1 searched; rust-version 1.63)",
            Some("matrix: left out 1 use with errors"),
        ),
    ];
    for (source, first, last) in cases {
        let dir = scratch("matrix-cfg-attr");
        write(&dir.join("Cargo.toml"), &manifest("cfg-attr"));
        write(&dir.join("src/lib.rs"), source);
        let run = run(&dir, &["matrix"]);
        assert_eq!(run.status, 0, "{}", run.stderr);
        let lines: Vec<&str> = run.stdout.lines().collect();
        assert_eq!(lines[0], *first, "{}", run.stdout);
        assert!(run.stdout.contains("  1.63.0  stable, beta and dev before 1.80, nightly before 2024-04-27\n"), "{}", run.stdout);
        assert!(run.stdout.contains("          src/lib.rs:1  since(1.80)  kept where `unix` holds\n"), "{}", run.stdout);
        assert_eq!(lines.last().filter(|l| l.starts_with("matrix: left out")).copied(), *last, "{}", run.stdout);
        let json = matrix_json(&dir, &[]);
        assert_eq!(toolchains(&json), ["1.63.0", "stable"]);
        assert_eq!(json["each"][1]["uses"][0]["cfg_attr"], "unix");
    }
}

// tests/workspace: a (rust-version 1.80) has since(1.85); b (1.63) has
// since(1.70) and, under cfg_attr(unix), since(1.80). Only b builds below
// 1.80, so a's use does not count there:
//   1.63 to 1.69    b: both removed                       -> 1.63.0 (b)
//   1.70 to 1.79    b: since(1.70) kept                   -> 1.70.0 (b)
//   1.80 to 1.84    a: removed; b: both kept              -> 1.80.0 (a, b)
//   from 1.85       a: kept; b: both kept                 -> stable (a, b)
// Nightlies and dev builds fall into the same classes (nothing asks for
// them): 1.80's nightlies start on 2024-04-27, 1.85's on 2024-11-23.
const WORKSPACE_MATRIX: &str = "\
matrix: 4 toolchains for 3 uses in 2 files (2 searched; rust-versions 1.63, 1.80)
  1.63.0  stable, beta and dev before 1.70, nightly before 2023-03-04
          builds b
          b/src/lib.rs:1  since(1.70)  removed
  1.70.0  stable, beta and dev 1.70 to 1.79, nightly 2023-03-04 to 2024-04-26
          builds b
          b/src/lib.rs:1  since(1.70)  kept
          b/src/lib.rs:5  since(1.80)  removed where `unix` holds
  1.80.0  stable, beta and dev 1.80 to 1.84, nightly 2024-04-27 to 2024-11-22
          builds a, b
          a/src/lib.rs:1  since(1.85)  removed
          b/src/lib.rs:5  since(1.80)  kept where `unix` holds
  stable  stable, beta and dev from 1.85, nightly from 2024-11-23
          builds a, b
          a/src/lib.rs:1  since(1.85)  kept
          b/src/lib.rs:5  since(1.80)  kept where `unix` holds
";

fn workspace(name: &str) -> PathBuf {
    let dir = scratch(name);
    common::copy_dir(&Path::new(env!("CARGO_MANIFEST_DIR")).join("tests/workspace"), &dir);
    for member in ["a", "b"] {
        repoint(&dir.join(member).join("Cargo.toml"));
    }
    dir
}

/// The copy of a fixture's manifest (which copy_dir made depend on
/// cairnmark's version) pointed at the repository by path again, so that
/// Cargo resolves its graph where it now is.
fn repoint(manifest: &Path) {
    let text = read(manifest).replace("version = \"0.1\"", &format!("path = {:?}", common::crates::repo()));
    write(manifest, &text);
}

#[test]
fn matrix_of_a_workspace_builds_each_package_from_its_rust_version() {
    let dir = workspace("matrix-workspace");
    let human = run(&dir, &["matrix", "--workspace"]);
    assert_eq!((human.status, human.stderr.as_str()), (0, ""));
    assert_eq!(human.stdout, WORKSPACE_MATRIX);
    let json = matrix_json(&dir, &["--workspace"]);
    let packages: Vec<String> = json["each"].as_array().unwrap().iter().map(|e| e["packages"].to_string()).collect();
    assert_eq!(packages, [r#"["b"]"#, r#"["b"]"#, r#"["a","b"]"#, r#"["a","b"]"#]);
    // One package: only its own uses and floor.
    let a = matrix_json(&dir, &["-p", "a"]);
    assert_eq!(toolchains(&a), ["1.80.0", "stable"]);

    // --run: `{-p}` is the packages each toolchain builds.
    let log = dir.join("calls.log");
    write(&dir.join("record.sh"), &format!("printf '%s|' \"$@\" >> '{}'\necho >> '{}'\n", log.display(), log.display()));
    let ran = run(&dir, &["matrix", "--workspace", "--run", "sh record.sh +{} test {-p}"]);
    assert_eq!(ran.status, 0, "{}{}", ran.stdout, ran.stderr);
    assert_eq!(
        read(&log),
        "+1.63.0|test|-p|b|\n+1.70.0|test|-p|b|\n+1.80.0|test|-p|a|-p|b|\n+stable|test|-p|a|-p|b|\n"
    );
    let glued = run(&dir, &["matrix", "--workspace", "--run", "cargo test --packages={-p}"]);
    assert_eq!(
        (glued.status, glued.stderr.as_str()),
        (2, "error: --run: `{-p}` stands for several words, so it must be a word of its own, not part of `--packages={-p}`\n")
    );
}

// tests/audit-crate from 1.63: its selectors cut stable at 1.65, 1.70, 1.70.1,
// 1.70.2 and 1.75; betas (told apart by `beta`) at 1.65, 1.70 and 1.75;
// nightlies (told apart by `attr(nightly, ..)`) where 1.65, 1.70, 1.72 and
// 1.75 begin (2022-08-06, 2023-03-04, 2023-05-27, 2023-09-30) and at
// 2023-06-01; dev builds answer as nightlies after every date.
//   stable: 1.63.0, 1.65.0, 1.70.0 (with 1.70.2 to 1.74), stable from 1.75;
//     1.70.1 alone never existed
//   beta 1.70 to 1.74: 1.74's first beta, beta-2023-10-04; beta from 1.75:
//     today's; betas before 1.70 have no name that installs
//   nightlies: three days before each change, or the day before 2023-06-01
//   dev before 1.72: classes of their own
#[test]
fn matrix_of_the_fixtures() {
    let dir = scratch("matrix-fixture");
    common::copy_dir(&Path::new(env!("CARGO_MANIFEST_DIR")).join("tests/audit-crate"), &dir);
    repoint(&dir.join("Cargo.toml"));
    let json = matrix_json(&dir, &[]);
    assert_eq!(
        toolchains(&json),
        [
            "1.63.0",
            "1.65.0",
            "1.70.0",
            "stable",
            "beta-2023-10-04",
            "beta",
            "nightly-2022-08-03",
            "nightly-2023-03-01",
            "nightly-2023-05-24",
            "nightly-2023-05-31",
            "nightly-2023-09-27",
            "nightly"
        ]
    );
    let missing: Vec<String> = json["without_toolchain"]
        .as_array()
        .unwrap()
        .iter()
        .map(|m| format!("{}: {}", m["reason"].as_str().unwrap(), m["compilers"].as_str().unwrap()))
        .collect();
    assert_eq!(
        missing,
        [
            "dev builds only: dev before 1.65",
            "dev builds only: dev 1.65 to 1.69",
            "dev builds only: dev 1.70 to 1.71",
            "no such release: stable 1.70.1",
            "no installable name is known for these betas: beta before 1.65",
            "no installable name is known for these betas: beta 1.65 to 1.69",
        ]
    );
    // Two uses with errors and two files not searched are left out.
    let summary = &json["summary"];
    assert_eq!((summary["uses"].as_u64(), summary["errors"].as_u64(), summary["skipped"].as_u64()), (Some(20), Some(2), Some(2)));

    // The other fixtures: nothing in them depends on the compiler.
    for case in ["edition2018", "macros", "names"] {
        let dir = scratch(&format!("matrix-{}", case));
        common::copy_dir(&Path::new(env!("CARGO_MANIFEST_DIR")).join("tests/cases").join(case), &dir);
        repoint(&dir.join("Cargo.toml"));
        assert_eq!(toolchains(&matrix_json(&dir, &[])), ["stable"], "{}", case);
    }
}

#[test]
fn matrix_run_runs_the_command_once_per_toolchain() {
    let dir = matrix_crate("matrix-run");
    let toolchains = toolchains(&matrix_json(&dir, &[]));
    assert!(toolchains.len() > 2 && toolchains.iter().any(|t| t == "stable"), "{:?}", toolchains);
    let log = dir.join("calls.log");
    // Records its arguments, one call a line, says which toolchain on stdout
    // and on stderr, and fails for stable.
    write(
        &dir.join("record.sh"),
        &format!(
            "printf '%s|' \"$@\" >> '{}'\necho >> '{}'\necho \"out $1\"\necho \"err $1\" >&2\n[ \"$1\" != +stable ]\n",
            log.display(),
            log.display()
        ),
    );
    let run = run(
        &dir,
        &[
            "matrix",
            "--run",
            "sh record.sh +{} 'two words' \"$(touch pwned)\" ; {}x{} \"it's\" '' '*' '~' 'a\\b' a=b {-p}",
        ],
    );
    assert_eq!(run.status, 1, "{}{}", run.stdout, run.stderr);
    let calls = read(&log);
    let expected: String = toolchains
        .iter()
        .map(|t| format!("+{}|two words|$(touch pwned)|;|{}x{}|it's||*|~|a\\b|a=b|-p|matrix|\n", t, t, t))
        .collect();
    assert_eq!(calls, expected);
    // No shell saw the command.
    assert!(!dir.join("pwned").exists());
    // The commands' output, and only theirs, on stdout.
    let out: String = toolchains.iter().map(|t| format!("out +{}\n", t)).collect();
    assert_eq!(run.stdout, out);
    // The matrix and the progress on stderr, with each command's own.
    assert!(run.stderr.starts_with(&format!("matrix: {} toolchains for 3 uses", toolchains.len())), "{}", run.stderr);
    let first = &toolchains[0];
    let shown = format!(
        "matrix: running `sh record.sh +{0} 'two words' '$(touch pwned)' ';' {0}x{0} 'it'\\''s' '' '*' '~' 'a\\b' a=b -p matrix`\n\
         err +{0}\nmatrix: {0}: ok\n",
        first
    );
    assert!(run.stderr.contains(&shown), "{}", run.stderr);
    assert!(run.stderr.contains("matrix: stable: failed with exit status 1\n"), "{}", run.stderr);
    assert!(
        run.stderr.ends_with(&format!("matrix: {} of {} toolchains passed; failed: stable\n", toolchains.len() - 1, toolchains.len())),
        "{}",
        run.stderr
    );

    // Each command as echoed, given to a shell, is the same command.
    fs::remove_file(&log).unwrap();
    let echoed: Vec<&str> = run
        .stderr
        .lines()
        .filter_map(|line| line.strip_prefix("matrix: running `")?.strip_suffix('`'))
        .collect();
    assert_eq!(echoed.len(), toolchains.len());
    for line in &echoed {
        Command::new("sh").arg("-c").arg(line).current_dir(&dir).output().unwrap();
    }
    assert_eq!(read(&log), expected);
    assert!(!dir.join("pwned").exists());

    let unterminated = self::run(&dir, &["matrix", "--run", "sh 'oops"]);
    assert_eq!(unterminated.status, 2);
    assert_eq!(
        unterminated.stderr,
        "error: --run: unterminated ' in the command\n"
    );
}

#[test]
fn matrix_run_tells_exits_signals_and_commands_that_cannot_start_apart() {
    let dir = matrix_crate("matrix-run-json");
    let toolchains = toolchains(&matrix_json(&dir, &[]));
    // stable kills itself; the others say which they are and exit with 0 or 3.
    let command = "sh -c 'echo out-{}; [ {} != stable ] || kill -9 $$; [ {} = nightly ] && exit 3; exit 0'";
    let expected = |t: &str| -> (&'static str, u64) {
        match t {
            "stable" => ("signal", 9),
            "nightly" => ("exit_status", 3),
            _ => ("exit_status", 0),
        }
    };
    let json = run(&dir, &["matrix", "--format", "json", "--run", command]);
    assert_eq!(json.status, 1, "{}", json.stderr);
    // stdout is the results alone: one object per toolchain, then the summary.
    let lines: Vec<serde_json::Value> = json.stdout.lines().map(|l| serde_json::from_str(l).unwrap()).collect();
    assert_eq!(lines.len(), toolchains.len() + 1, "{}", json.stdout);
    for (line, t) in lines.iter().zip(&toolchains) {
        let (key, value) = expected(t);
        assert_eq!(line["toolchain"], t.as_str());
        assert_eq!(line[key], value, "{}", line);
        assert_eq!(line.as_object().unwrap().len(), 4, "{}", line);
        assert_eq!(line["passed"], value == 0, "{}", line);
        let words = line["command"].as_array().unwrap();
        assert_eq!(words[..2], ["sh", "-c"]);
        assert_eq!(words[2].as_str().unwrap(), command[7..command.len() - 1].replace("{}", t));
        // The command's own output went to stderr.
        assert!(json.stderr.contains(&format!("\nout-{}\n", t)), "{}", json.stderr);
    }
    assert_eq!(
        lines[toolchains.len()],
        serde_json::json!({"summary": {"toolchains": toolchains.len(), "passed": toolchains.len() - 2,
                                       "failed": ["stable", "nightly"]}})
    );

    let human = run(&dir, &["matrix", "--run", command]);
    assert_eq!(human.status, 1);
    assert!(human.stderr.contains("matrix: stable: killed by signal 9\n"), "{}", human.stderr);
    assert!(human.stderr.contains("matrix: nightly: failed with exit status 3\n"), "{}", human.stderr);
    assert!(!human.stderr.contains("137"), "{}", human.stderr);

    let missing = run(&dir, &["matrix", "--format", "json", "--run", "no-such-program-of-cairnmark {}"]);
    assert_eq!(missing.status, 1);
    let first: serde_json::Value = serde_json::from_str(missing.stdout.lines().next().unwrap()).unwrap();
    assert_eq!(
        first["error"],
        "cannot run `no-such-program-of-cairnmark`: No such file or directory",
        "{}",
        first
    );
    assert_eq!(first["passed"], false);
}

// ---- floors from the resolved graph -----------------------------------------

/// A workspace whose members depend on each other by path: `app` (1.66)
/// depends on `core` (1.85); `tool` (rust-version.workspace = true, 1.70)
/// has `core` as a dev-dependency only; `plain` declares none and depends on
/// nothing but cairnmark (1.48); `low` says 1.40.
fn graph_workspace(name: &str) -> PathBuf {
    let dir = scratch(name);
    let cairnmark = format!("cairnmark = {{ path = {:?} }}\n", common::crates::repo());
    write(&dir.join("Cargo.toml"), "[workspace]\nmembers = [\"app\", \"core\", \"tool\", \"plain\", \"low\"]\nresolver = \"2\"\n\n[workspace.package]\nrust-version = \"1.70\"\n");
    let member = |name: &str, rust_version: &str, extra: &str| {
        write(
            &dir.join(name).join("Cargo.toml"),
            &format!("[package]\nname = \"{}\"\nversion = \"0.1.0\"\nedition = \"2018\"\n{}\n[dependencies]\n{}{}", name, rust_version, cairnmark, extra),
        );
        write(&dir.join(name).join("src/lib.rs"), "#[cairnmark::since(1.90)]\npub fn f() {}\n");
    };
    member("app", "rust-version = \"1.66\"\n", "core = { path = \"../core\" }\n");
    member("core", "rust-version = \"1.85\"\n", "");
    member("tool", "rust-version.workspace = true\n", "\n[dev-dependencies]\ncore = { path = \"../core\" }\n");
    member("plain", "", "");
    member("low", "rust-version = \"1.40\"\n", "");
    dir
}

#[test]
fn matrix_floors_count_what_packages_depend_on() {
    let dir = graph_workspace("matrix-graph");
    let json = matrix_json(&dir, &["--workspace"]);
    let floors: Vec<String> = json["floors"]
        .as_array()
        .unwrap()
        .iter()
        .map(|f| format!("{} {} {}", f["package"].as_str().unwrap(), f["floor"].as_str().unwrap(), f["from"].as_str().unwrap()))
        .collect();
    // cairnmark itself declares 1.48, which `plain` and `low` count from.
    assert_eq!(floors, ["app 1.85 dependency", "core 1.85 rust-version", "low 1.48 dependency", "plain 1.48 dependency", "tool 1.85 dependency"]);
    // No toolchain below cairnmark's own minimum, and none below a member's floor builds it.
    for each in json["each"].as_array().unwrap() {
        let name = each["toolchain"].as_str().unwrap();
        assert!(!name.starts_with("1.4") || name.starts_with("1.48"), "{}", name);
        let packages = each["packages"].to_string();
        if name == "1.48.0" {
            assert!(!packages.contains("app") && !packages.contains("core") && !packages.contains("tool"), "{}", each);
        }
    }
    // One toolchain for several packages: 1.85.0 builds app, core and tool
    // before since(1.90), and plain and low as they are from 1.48 to 1.89.
    assert_eq!(toolchains(&json), ["1.85.0", "stable"]);
    assert_eq!(json["covered"][0]["compilers"], "stable, beta and dev before 1.85, nightly before 2024-11-23");
    let human = run(&dir, &["matrix", "--workspace"]);
    assert_eq!((human.status, human.stderr.as_str()), (0, ""));
    assert!(human.stdout.starts_with("matrix: 2 toolchains for 5 uses in 5 files"), "{}", human.stdout);
    for note in [
        "matrix: `app` builds from 1.85, the rust-version of `core`, which it depends on (its own is 1.66)\n",
        "matrix: `tool` builds from 1.85, the rust-version of `core`, which its tests depend on (its own is 1.70)\n",
        "matrix: `plain` builds from 1.48, the rust-version of `cairnmark`, which it depends on (it declares none)\n",
        "matrix: `low` builds from 1.48, the rust-version of `cairnmark`, which it depends on (its own is 1.40)\n",
    ] {
        assert!(human.stdout.contains(note), "{}\n{}", note, human.stdout);
    }

    // --msrv raises the floors below it, says which, and lowers none.
    let raised = run(&dir, &["matrix", "--workspace", "--msrv", "1.80"]);
    assert_eq!(raised.status, 0, "{}", raised.stderr);
    assert!(raised.stdout.contains("matrix: --msrv 1.80 raises the floor of `plain` from 1.48\n"), "{}", raised.stdout);
    assert!(raised.stdout.contains("matrix: --msrv 1.80 leaves `core` at 1.85: it never lowers a floor\n"), "{}", raised.stdout);
    let json = matrix_json(&dir, &["--workspace", "--msrv", "1.80"]);
    assert_eq!(json["floors"][0]["floor"], "1.85");
    // Cargo's `-p NAME@VERSION`, `-q` and `--color`.
    for args in [&["-p", "app@0.1.0"][..], &["-p", "app@0.1"], &["-p", "app", "-q"], &["-p", "app", "--color", "never"]] {
        let json = matrix_json(&dir, args);
        assert_eq!(json["floors"].as_array().unwrap().len(), 1, "{:?}", args);
        assert_eq!(json["floors"][0]["package"], "app", "{:?}", args);
    }
    let other = run(&dir, &["matrix", "-p", "app@0.2"]);
    assert_eq!((other.status, other.stderr.as_str()), (2, "error: package `app@0.2` is not a member of the workspace\n"));
    assert_eq!(json["floors"][3]["floor"], "1.80");
    assert_eq!(json["floors"][3]["from"], "msrv");
}

// ---- inputs that used to abort ------------------------------------------------

#[test]
fn no_input_aborts_the_tool() {
    let dir = graph_workspace("matrix-aborts");
    // A virtual workspace whose members have no uses (one without rust-version).
    for member in ["app", "core", "tool", "plain", "low"] {
        write(&dir.join(member).join("src/lib.rs"), "pub fn f() {}\n");
    }
    let one_zero = scratch("matrix-one-zero");
    write(&one_zero.join("Cargo.toml"), &manifest("onezero").replace("1.63", "1.0").replace("edition = \"2018\"\n", ""));
    write(&one_zero.join("src/lib.rs"), "#[cairnmark::since(1.70)]\npub fn f() {}\n");
    // Each command, its exit status and a piece of what it prints.
    let cases: &[(&Path, &[&str], i32, &str)] = &[
        (&dir, &["matrix", "--workspace"], 0, "matrix: 1 toolchain for 0 uses"),
        (&dir, &["matrix", "--workspace", "--msrv", "1.0"], 0, "matrix: 1 toolchain for 0 uses"),
        (&one_zero, &["matrix"], 0, "1.48.0"),
        (&one_zero, &["matrix", "--msrv", "1.0"], 0, "1.48.0"),
        (&one_zero, &["audit"], 0, ""),
        (&one_zero, &["explain", "--rustc", "nightly-0000-01-01"], 2, "no nightly of a 1.x release is dated before 2015-01-01"),
        (&one_zero, &["explain", "--rustc", "beta-0000-01-01"], 2, "no beta is dated before 2015-04-03"),
        (&one_zero, &["explain", "--rustc", "nightly-9999-12-31"], 0, "is not built yet: it is dated after today"),
        (&one_zero, &["explain", "--rustc", "1.200"], 0, "note: 1.200.0 is not released yet by the six-week model"),
        (&one_zero, &["explain", "--rustc", "1.2.0"], 0, "rustc 1.2.0 (stable)"),
    ];
    for (at, args, status, shown) in cases {
        let run = run(at, args);
        assert_eq!(run.status, *status, "{:?}: {}{}", args, run.stdout, run.stderr);
        assert!(run.stdout.contains(shown) || run.stderr.contains(shown), "{:?}: {}{}", args, run.stdout, run.stderr);
    }
    // A compiler older than the package's rust-version is said to be.
    let old = scratch("explain-older");
    write(&old.join("Cargo.toml"), &manifest("older"));
    write(&old.join("src/lib.rs"), "#[cairnmark::since(1.70)]\npub fn f() {}\n");
    let run = run(&old, &["explain", "--rustc", "1.60.0"]);
    assert_eq!(run.status, 0, "{}", run.stderr);
    assert!(
        run.stdout.ends_with("note: 1.60.0 is older than the rust-version 1.63 of package `older`: Cargo does not build the package with it\n"),
        "{}",
        run.stdout
    );
}

#[test]
fn matrix_run_placeholders_and_the_listing_in_every_format() {
    let dir = matrix_crate("matrix-placeholders");
    let log = dir.join("calls.log");
    write(&dir.join("record.sh"), &format!("printf '%s|' \"$@\" >> '{}'\necho >> '{}'\n", log.display(), log.display()));
    // `{toolchain}` as `{}`; the shell's `${name}` left alone.
    let ran = run(&dir, &["matrix", "--format", "github", "--run", "sh record.sh {toolchain} ${HOME}x {{}} a{b{} {a b}"]);
    assert_eq!(ran.status, 0, "{}", ran.stderr);
    assert!(read(&log).starts_with("1.63.0|${HOME}x|{1.63.0}|a{b1.63.0|{a|b}|\n"), "{}", read(&log));
    // The matrix in the format asked, on stderr, before the runs.
    assert!(ran.stderr.starts_with("toolchains=[\"1.63.0\","), "{}", ran.stderr);
    let json = run(&dir, &["matrix", "--format", "json", "--run", "true {}"]);
    let first = json.stderr.lines().next().unwrap();
    let doc: serde_json::Value = serde_json::from_str(first).unwrap();
    assert_eq!(doc["toolchains"][0], "1.63.0");
    // Any other `{word}` is an error, as `{-p}` inside a word is.
    let misspelt = run(&dir, &["matrix", "--run", "cargo +{tolchain} test"]);
    assert_eq!(
        (misspelt.status, misspelt.stderr.as_str()),
        (2, "error: --run: unknown placeholder `{tolchain}` in `+{tolchain}`: the command may hold `{}` or `{toolchain}` (the toolchain) and a word `{-p}`\n")
    );
}
