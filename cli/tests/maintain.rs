//! `cargo cairnmark fix` and `matrix` as a user runs them, on copies of the
//! crate in `tests/fix-crate` (kept in a git repository of their own) and on
//! small crates written here: the fixed sources against `tests/expected`,
//! git's uncommitted changes, `--dry-run`, files with errors; the matrix in
//! its three formats worked out by hand, and `--run` with a command that
//! records its arguments.

use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

mod common;
use common::{write, Run, BIN};

fn run(dir: &Path, args: &[&str]) -> Run {
    let output = Command::new(BIN)
        .arg("cairnmark")
        .args(args)
        .arg("--manifest-path")
        .arg(dir.join("Cargo.toml"))
        .current_dir(dir)
        .output()
        .unwrap();
    Run::of(output)
}

fn read(path: &Path) -> String {
    fs::read_to_string(path).unwrap_or_else(|e| panic!("{}: {}", path.display(), e))
}

fn git(dir: &Path, args: &[&str]) {
    let status = Command::new("git")
        .args(["-c", "user.name=test", "-c", "user.email=test@example.com"])
        .args(args)
        .current_dir(dir)
        .output()
        .unwrap();
    assert!(status.status.success(), "git {:?}: {:?}", args, status);
}

fn commit_all(dir: &Path) {
    git(dir, &["add", "-A"]);
    git(dir, &["commit", "--quiet", "--allow-empty", "-m", "state"]);
}

fn scratch(name: &str) -> PathBuf {
    // Outside the repository, so that no git repository holds it.
    let dir = std::env::temp_dir()
        .join("cairnmark-maintain-tests")
        .join(name);
    let _ = fs::remove_dir_all(&dir);
    dir
}

/// The repository's root, for the crates' path dependency on cairnmark.
fn repo() -> PathBuf {
    Path::new(env!("CARGO_MANIFEST_DIR")).parent().unwrap().to_path_buf()
}

fn manifest(name: &str) -> String {
    format!(
        "[package]\nname = \"{}\"\nversion = \"0.1.0\"\nedition = \"2018\"\nrust-version = \"1.63\"\n\n\
         [dependencies]\ncairnmark = {{ path = {:?} }}\n\n[workspace]\n",
        name,
        repo()
    )
}

/// The source files of tests/fix-crate.
const FIX_CRATE_FILES: &[&str] = &["main.rs", "scoped.rs", "bom.rs", "fold.rs", "layout.rs"];

/// A copy of tests/fix-crate, committed in a git repository of its own
/// unless `git_repository` is false.
fn fix_crate(name: &str, git_repository: bool) -> PathBuf {
    let dir = scratch(name);
    write(&dir.join("Cargo.toml"), &manifest("fix-fixture"));
    let from = Path::new(env!("CARGO_MANIFEST_DIR")).join("tests/fix-crate/src");
    for file in FIX_CRATE_FILES {
        let bytes = fs::read(from.join(file)).unwrap();
        fs::create_dir_all(dir.join("src")).unwrap();
        fs::write(dir.join("src").join(file), bytes).unwrap();
    }
    if git_repository {
        git(&dir, &["init", "--quiet", "."]);
        commit_all(&dir);
    }
    dir
}

fn expected_fixed(file: &str) -> Vec<u8> {
    let path = Path::new(env!("CARGO_MANIFEST_DIR"))
        .join("tests/expected/fix-crate")
        .join(file);
    fs::read(&path).unwrap_or_else(|e| panic!("{}: {}", path.display(), e))
}

// ---- fix ---------------------------------------------------------------------

#[test]
fn fix_rewrites_the_sources_and_a_second_run_changes_nothing() {
    let dir = fix_crate("fix-twice", true);
    let first = run(&dir, &["fix"]);
    assert_eq!(first.status, 0, "{}", first.stderr);
    assert_eq!(
        first.stdout,
        "fixed src/bom.rs (2 edits)\nfixed src/fold.rs (11 edits)\nfixed src/layout.rs (3 edits)\n\
         fixed src/main.rs (12 edits)\nfixed src/scoped.rs (11 edits)\n\
         fix: 5 files changed (rust-version 1.63)\n"
    );
    for file in FIX_CRATE_FILES {
        assert_eq!(
            fs::read(dir.join("src").join(file)).unwrap(),
            expected_fixed(file),
            "src/{} differs from tests/expected/fix-crate/{}",
            file,
            file
        );
    }
    // No use that always or never holds is left.
    let audit = run(&dir, &["audit", "--deny"]);
    assert_eq!(audit.status, 0, "{}", audit.stdout);

    commit_all(&dir);
    let second = run(&dir, &["fix"]);
    assert_eq!(second.status, 0);
    assert_eq!(second.stdout, "fix: 0 files changed (rust-version 1.63)\n");
}

#[test]
fn msrv_option_sets_the_floor() {
    let dir = scratch("fix-msrv");
    write(&dir.join("Cargo.toml"), &manifest("msrv"));
    write(
        &dir.join("src/lib.rs"),
        "#[cairnmark::since(1.70)]\npub fn f() {}\n",
    );
    git(&dir, &["init", "--quiet", "."]);
    commit_all(&dir);
    let run = run(&dir, &["fix", "--msrv", "1.70"]);
    assert_eq!(run.status, 0, "{}", run.stderr);
    assert_eq!(read(&dir.join("src/lib.rs")), "pub fn f() {}\n");
}

#[test]
fn imports_of_a_renamed_dependency_are_pruned() {
    let dir = scratch("fix-renamed");
    let renamed = manifest("renamed").replace(
        "cairnmark = {",
        "cm = { package = \"cairnmark\",",
    );
    write(&dir.join("Cargo.toml"), &renamed);
    write(
        &dir.join("src/lib.rs"),
        "use cm::{before, cfg, since};\n#[before(1.60)]\npub fn f() {}\n#[since(1.60)]\npub fn g() {}\n\
         pub fn h() -> bool { cfg!(since(1.70)) }\n",
    );
    git(&dir, &["init", "--quiet", "."]);
    commit_all(&dir);
    let run = run(&dir, &["fix"]);
    assert_eq!(run.status, 0, "{}", run.stderr);
    assert_eq!(
        read(&dir.join("src/lib.rs")),
        "use cm::cfg;\npub fn g() {}\npub fn h() -> bool { cfg!(since(1.70)) }\n"
    );
}

#[test]
fn fix_refuses_to_overwrite_uncommitted_changes() {
    let dir = fix_crate("fix-dirty", true);
    let main = dir.join("src/main.rs");
    let edited = read(&main) + "// an edit not committed\n";
    fs::write(&main, &edited).unwrap();
    let untouched = read(&dir.join("src/scoped.rs"));
    let refused = run(&dir, &["fix"]);
    assert_eq!(refused.status, 2);
    assert_eq!(
        refused.stderr,
        "error: the files fix would change have uncommitted changes:\n  src/main.rs (modified)\n\
         commit or stash them first, or pass --allow-dirty to fix anyway\n"
    );
    assert_eq!(read(&main), edited);
    assert_eq!(read(&dir.join("src/scoped.rs")), untouched);

    // Staged counts too; --allow-dirty writes anyway.
    git(&dir, &["add", "src/main.rs"]);
    let staged = run(&dir, &["fix"]);
    assert!(staged.stderr.contains("  src/main.rs (staged)\n"), "{}", staged.stderr);
    let allowed = run(&dir, &["fix", "--allow-dirty"]);
    assert_eq!(allowed.status, 0, "{}", allowed.stderr);
    assert!(read(&main).ends_with("// an edit not committed\n"));
    assert!(!read(&main).contains("#[before(1.60)]"));
}

#[test]
fn untracked_files_elsewhere_do_not_count() {
    let dir = fix_crate("fix-untracked", true);
    write(&dir.join("notes/todo.txt"), "not committed\n");
    write(&dir.join("src/extra.rs"), "pub fn no_uses() {}\n");
    let run = run(&dir, &["fix"]);
    assert_eq!(run.status, 0, "{}", run.stderr);
    assert_eq!(fs::read(dir.join("src/main.rs")).unwrap(), expected_fixed("main.rs"));

    // An untracked file that fix would change does count.
    let dir = fix_crate("fix-untracked-touched", true);
    write(&dir.join("src/new.rs"), "#[cairnmark::since(1.0)]\npub fn f() {}\n");
    let refused = self::run(&dir, &["fix"]);
    assert_eq!(refused.status, 2);
    assert!(refused.stderr.contains("  src/new.rs (untracked)\n"), "{}", refused.stderr);
}

#[test]
fn outside_git_fix_needs_allow_dirty() {
    let dir = fix_crate("fix-no-git", false);
    let refused = run(&dir, &["fix"]);
    assert_eq!(refused.status, 2);
    assert!(refused.stderr.contains("is not in a git repository"), "{}", refused.stderr);
    assert!(refused.stderr.contains("--allow-dirty"));
    let allowed = run(&dir, &["fix", "--allow-dirty"]);
    assert_eq!(allowed.status, 0);
    assert_eq!(fs::read(dir.join("src/main.rs")).unwrap(), expected_fixed("main.rs"));
}

#[test]
fn dry_run_prints_a_diff_that_git_applies() {
    let dir = fix_crate("fix-dry-run", true);
    let before = fs::read(dir.join("src/scoped.rs")).unwrap();
    let dry = run(&dir, &["fix", "--dry-run"]);
    assert_eq!(dry.status, 0);
    assert!(dry.stdout.starts_with("--- a/src/bom.rs\n+++ b/src/bom.rs\n@@ "), "{}", dry.stdout);
    assert_eq!(
        dry.stderr,
        "fix: 5 files would change (rust-version 1.63); --dry-run: nothing written\n"
    );
    assert_eq!(fs::read(dir.join("src/scoped.rs")).unwrap(), before);
    // The diff is the fix: applied, it gives what fix writes.
    write(&dir.join("fix.diff"), &dry.stdout);
    git(&dir, &["apply", "fix.diff"]);
    for file in FIX_CRATE_FILES {
        assert_eq!(fs::read(dir.join("src").join(file)).unwrap(), expected_fixed(file));
    }
}

#[test]
fn a_file_with_an_error_is_left_alone() {
    let dir = fix_crate("fix-error", true);
    let bad = "#[cairnmark::since(1.50)]\npub fn f() {}\n#[cairnmark::since(1.31.x)]\npub fn g() {}\n";
    write(&dir.join("src/bad.rs"), bad);
    write(&dir.join("src/text.rs"), "This is \"not Rust, says cairnmark\n");
    commit_all(&dir);
    let run = run(&dir, &["fix"]);
    assert_eq!(run.status, 1);
    assert_eq!(read(&dir.join("src/bad.rs")), bad);
    assert_eq!(fs::read(dir.join("src/main.rs")).unwrap(), expected_fixed("main.rs"));
    assert!(
        run.stderr.contains(
            "error: expected rustc release number, like 1.31; the file is left alone\n --> src/bad.rs:3:20\n"
        ),
        "{}",
        run.stderr
    );
    // Underlined as audit (and rustc) underline it: the whole release.
    let snippet = " --> src/bad.rs:3:20\n  |\n3 | #[cairnmark::since(1.31.x)]\n  |                    ^^^^^^\n";
    assert!(run.stderr.contains(snippet), "{}", run.stderr);
    let audit = self::run(&dir, &["audit"]);
    assert!(audit.stdout.contains(snippet), "{}", audit.stdout);
    assert!(run.stderr.contains("--> src/text.rs:1:9"), "{}", run.stderr);
    assert!(
        run.stdout.ends_with("fix: 5 files changed (rust-version 1.63); 2 files left alone\n"),
        "{}",
        run.stdout
    );
}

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
    dir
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

// tests/fixture from 1.63: its selectors cut stable at 1.65, 1.70, 1.70.1,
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
    common::copy_dir(&Path::new(env!("CARGO_MANIFEST_DIR")).join("tests/fixture"), &dir);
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

#[test]
fn fix_takes_the_packages_cargo_would() {
    let dir = scratch("fix-workspace");
    write(&dir.join("Cargo.toml"), "[workspace]\nmembers = [\"a\", \"b\"]\n");
    for (name, floor) in &[("a", "1.63"), ("b", "1.70")] {
        let manifest = manifest(name).replace("rust-version = \"1.63\"", &format!("rust-version = \"{}\"", floor));
        write(&dir.join(name).join("Cargo.toml"), &manifest.replace("\n[workspace]\n", ""));
        write(
            &dir.join(name).join("src/lib.rs"),
            "#[cairnmark::since(1.65)]\npub fn f() {}\n",
        );
    }
    git(&dir, &["init", "--quiet", "."]);
    commit_all(&dir);
    // Only b's floor, 1.70, decides since(1.65).
    let only_a = run(&dir, &["fix", "-p", "a"]);
    assert_eq!(only_a.stdout, "fix: 0 files changed (rust-version 1.63)\n", "{}", only_a.stderr);
    // -p given twice takes both.
    let both = run(&dir, &["fix", "--dry-run", "-p", "a", "-p", "b"]);
    assert!(both.stdout.starts_with("--- a/b/src/lib.rs\n"), "{}", both.stdout);
    assert!(both.stderr.contains("(rust-versions 1.63, 1.70)"), "{}", both.stderr);
    let all = run(&dir, &["fix", "--workspace"]);
    assert_eq!(
        all.stdout,
        "fixed b/src/lib.rs (1 edit)\nfix: 1 file changed (rust-versions 1.63, 1.70)\n",
        "{}",
        all.stderr
    );
    assert_eq!(read(&dir.join("a/src/lib.rs")), "#[cairnmark::since(1.65)]\npub fn f() {}\n");
    assert_eq!(read(&dir.join("b/src/lib.rs")), "pub fn f() {}\n");
}

// ---- What fix reads and writes: links, modules outside the package, modes -----

/// The whole of tests/fix-crate, its link src/shared.rs a link, beside the
/// module it loads from outside the package (tests/fix-outside), in a git
/// repository that holds both: `<name>/crate` and `<name>/fix-outside`.
fn whole_fix_crate(name: &str) -> PathBuf {
    fn copy(from: &Path, to: &Path) {
        fs::create_dir_all(to).unwrap();
        for entry in fs::read_dir(from).unwrap() {
            let entry = entry.unwrap();
            let target = to.join(entry.file_name());
            let kind = entry.file_type().unwrap();
            if kind.is_symlink() {
                std::os::unix::fs::symlink(fs::read_link(entry.path()).unwrap(), &target).unwrap();
            } else if kind.is_dir() {
                copy(&entry.path(), &target);
            } else {
                fs::copy(entry.path(), &target).unwrap();
            }
        }
    }
    let dir = scratch(name);
    let tests = Path::new(env!("CARGO_MANIFEST_DIR")).join("tests");
    copy(&tests.join("fix-crate/src"), &dir.join("crate/src"));
    copy(&tests.join("fix-crate/gen"), &dir.join("crate/gen"));
    copy(&tests.join("fix-outside"), &dir.join("fix-outside"));
    write(&dir.join("crate/Cargo.toml"), &manifest("fix-fixture"));
    git(&dir, &["init", "--quiet", "."]);
    commit_all(&dir);
    dir.join("crate")
}

fn git_output(dir: &Path, args: &[&str]) -> String {
    let output = Command::new("git").args(args).current_dir(dir).output().unwrap();
    assert!(output.status.success(), "git {:?}: {:?}", args, output);
    String::from_utf8(output.stdout).unwrap()
}

#[test]
fn a_linked_file_is_searched_once_and_written_through_its_link() {
    let dir = whole_fix_crate("fix-link");
    let top = dir.parent().unwrap();
    let audit = run(&dir, &["audit", "--format", "json"]);
    // Its uses once, at the path of its module, and in the build.
    let shared: Vec<&str> = audit.stdout.lines().filter(|l| l.contains("shared.rs")).collect();
    assert_eq!(shared.len(), 2, "{}", audit.stdout);
    assert!(shared.iter().all(|l| l.starts_with("{\"file\":\"src/shared.rs\",") && !l.contains("in_build")));

    // The --dry-run diff names the file git holds the text of, and applies.
    let dry = run(&dir, &["fix", "--dry-run"]);
    assert_eq!(dry.status, 0, "{}", dry.stderr);
    assert!(dry.stdout.contains("--- a/gen/shared.rs\n+++ b/gen/shared.rs\n"), "{}", dry.stdout);
    write(&top.join("fix.diff"), &dry.stdout);
    // (A file outside the workspace root is named by `..`, which git does not apply.)
    git(&dir, &["apply", "--check", "--exclude=*/fix-outside/*", "../fix.diff"]);
    fs::remove_file(top.join("fix.diff")).unwrap();

    let fixed = run(&dir, &["fix"]);
    assert_eq!(fixed.status, 0, "{}", fixed.stderr);
    assert!(
        fixed.stdout.contains("fixed src/shared.rs (2 edits, written to gen/shared.rs through the link)\n"),
        "{}",
        fixed.stdout
    );
    let link = dir.join("src/shared.rs");
    assert!(fs::symlink_metadata(&link).unwrap().file_type().is_symlink());
    assert_eq!(fs::read_link(&link).unwrap(), Path::new("../gen/shared.rs"));
    assert!(!read(&dir.join("gen/shared.rs")).contains("cairnmark::"));
    // git sees the target changed, not the link made a file (`T`).
    let status = git_output(top, &["status", "--porcelain"]);
    let shared: Vec<&str> = status.lines().filter(|l| l.contains("shared.rs")).collect();
    assert_eq!(shared, [" M crate/gen/shared.rs"], "{}", status);
}

#[test]
fn a_file_with_hard_links_keeps_them() {
    let dir = scratch("fix-hard-links");
    write(&dir.join("Cargo.toml"), &manifest("hard-links"));
    write(&dir.join("src/lib.rs"), "mod a;\n");
    write(&dir.join("src/a.rs"), "#[cairnmark::since(1.50)]\npub fn f() {}\n");
    fs::hard_link(dir.join("src/a.rs"), dir.join("b.rs")).unwrap();
    git(&dir, &["init", "--quiet", "."]);
    commit_all(&dir);
    let fixed = run(&dir, &["fix"]);
    assert_eq!(fixed.stdout, "fixed src/a.rs (1 edit)\nfix: 1 file changed (rust-version 1.63)\n", "{}", fixed.stderr);
    use std::os::unix::fs::MetadataExt;
    let (a, b) = (fs::metadata(dir.join("src/a.rs")).unwrap(), fs::metadata(dir.join("b.rs")).unwrap());
    assert_eq!((a.ino(), a.nlink()), (b.ino(), 2));
    assert_eq!(read(&dir.join("b.rs")), "pub fn f() {}\n");
}

#[test]
fn modules_outside_the_package_are_searched_and_fixed() {
    let dir = whole_fix_crate("fix-outside");
    let far = dir.parent().unwrap().join("fix-outside/far.rs");
    let audit = run(&dir, &["audit", "--deny"]);
    assert_eq!(audit.status, 1, "{}", audit.stdout);
    assert!(audit.stdout.contains(" --> ../fix-outside/far.rs:4:1\n"), "{}", audit.stdout);
    // A file read by `include!` is built, though no module holds it.
    assert!(audit.stdout.contains(" --> gen/table.rs:3:1\n"), "{}", audit.stdout);
    assert!(!audit.stdout.contains("not built"), "{}", audit.stdout);
    let fixed = run(&dir, &["fix"]);
    assert_eq!(fixed.status, 0, "{}", fixed.stderr);
    assert!(fixed.stdout.contains("fixed ../fix-outside/far.rs (2 edits)\n"), "{}", fixed.stdout);
    assert!(fixed.stdout.contains("fixed gen/table.rs (1 edit)\n"), "{}", fixed.stdout);
    assert!(!read(&far).contains("cairnmark::"));
    // It is no file fix may write over unseen: git is asked about it too.
    git(dir.parent().unwrap(), &["checkout", "--quiet", "."]);
    fs::write(&far, read(&far) + "// not committed\n").unwrap();
    let refused = run(&dir, &["fix"]);
    assert_eq!(refused.status, 2, "{}", refused.stdout);
    assert!(refused.stderr.contains("  fix-outside/far.rs (modified)\n"), "{}", refused.stderr);
}

#[test]
fn what_the_build_reads_outside_the_package_is_reported_when_it_cannot_be_read() {
    // One module outside that holds a use the matrix needs, one that is a
    // directory, and one that is not there (configured away: no fault).
    let dir = scratch("fix-outside-unreadable");
    let package = dir.join("p");
    write(&package.join("Cargo.toml"), &manifest("outside"));
    write(
        &package.join("src/lib.rs"),
        "#[path = \"../../far/recent.rs\"]\nmod recent;\n#[path = \"../../far/dir.rs\"]\nmod dir;\n\
         #[cfg(any())]\n#[path = \"../../far/none.rs\"]\nmod none;\n",
    );
    write(&dir.join("far/recent.rs"), "#[cairnmark::since(1.70)]\npub fn f() {}\n");
    fs::create_dir_all(dir.join("far/dir.rs")).unwrap();
    let audit = run(&package, &["audit", "--deny"]);
    assert_eq!(audit.status, 1, "{}", audit.stdout);
    assert_eq!(
        audit.stdout,
        "warning: not a regular file (the build reads it)\n --> ../far/dir.rs\n\n\
         audit: 1 use in 1 file (2 searched; rust-version 1.63): 0 always hold, 0 never hold, 0 errors, \
         1 depends on the compiler; 1 part skipped\n"
    );
    let matrix = run(&package, &["matrix", "--format", "json"]);
    // The outside file's use sets a class apart.
    assert!(
        matrix.stdout.starts_with("{\"toolchains\":[\"1.63.0\",\"stable\"],"),
        "{}{}",
        matrix.stdout,
        matrix.stderr
    );
}

#[test]
fn a_read_only_file_is_left_alone() {
    use std::os::unix::fs::PermissionsExt;
    let dir = scratch("fix-read-only");
    write(&dir.join("Cargo.toml"), &manifest("read-only"));
    write(&dir.join("src/lib.rs"), "mod ro;\n#[cairnmark::since(1.50)]\npub fn f() {}\n");
    let ro = dir.join("src/ro.rs");
    write(&ro, "#[cairnmark::since(1.50)]\npub fn g() {}\n");
    fs::set_permissions(&ro, fs::Permissions::from_mode(0o444)).unwrap();
    let check = |dir: &Path, run: Run| {
        assert_eq!(run.status, 1, "{}", run.stdout);
        assert_eq!(
            run.stderr,
            "error: src/ro.rs is read-only (mode 0444), so fix leaves it alone; make it writable (chmod u+w) to fix it\n"
        );
        assert_eq!(run.stdout, "fixed src/lib.rs (1 edit)\nfix: 1 file changed (rust-version 1.63); 1 file left alone\n");
        assert_eq!(read(&dir.join("src/ro.rs")), "#[cairnmark::since(1.50)]\npub fn g() {}\n");
        let mode = fs::metadata(dir.join("src/ro.rs")).unwrap().permissions().mode();
        assert_eq!(mode & 0o777, 0o444);
    };
    check(&dir, run(&dir, &["fix", "--allow-dirty"]));

    // The same for an ordinary user, when the tests run as root and can
    // become one: on a copy that user owns, with Debian's cargo, which that
    // user can run.
    let root = Command::new("id").arg("-u").output().unwrap().stdout == b"0\n";
    if !root || !Path::new("/usr/bin/setpriv").exists() || !Path::new("/usr/bin/cargo").exists() {
        return;
    }
    let copy = PathBuf::from(format!("/tmp/cairnmark-read-only-{}", std::process::id()));
    let _ = fs::remove_dir_all(&copy);
    write(&copy.join("Cargo.toml"), &manifest("read-only"));
    write(&copy.join("src/lib.rs"), "mod ro;\n#[cairnmark::since(1.50)]\npub fn f() {}\n");
    write(&copy.join("src/ro.rs"), "#[cairnmark::since(1.50)]\npub fn g() {}\n");
    fs::set_permissions(copy.join("src/ro.rs"), fs::Permissions::from_mode(0o444)).unwrap();
    let owned = Command::new("chown").args(["-R", "65534:65534"]).arg(&copy).status().unwrap();
    assert!(owned.success());
    let output = Command::new("/usr/bin/setpriv")
        .args(["--reuid=65534", "--regid=65534", "--clear-groups", "env"])
        .arg(format!("HOME={}", copy.display()))
        .arg("CARGO=/usr/bin/cargo")
        .arg(BIN)
        .args(["cairnmark", "fix", "--allow-dirty", "--manifest-path"])
        .arg(copy.join("Cargo.toml"))
        .current_dir(&copy)
        .output()
        .unwrap();
    check(&copy, Run::of(output));
    fs::remove_dir_all(&copy).unwrap();
}

#[test]
fn every_run_ends_with_the_uses_it_left() {
    let dir = whole_fix_crate("fix-left");
    const LEFT: &str = "fix: 4 uses left as written, to be edited by hand:\n\
        \x20 src/passed.rs:6: before(1.60) never holds (inside a call of `stringify!`)\n\
        \x20 src/passed.rs:16: since(1.50) always holds (inside a call of `count!`)\n\
        \x20 src/passed.rs:21: since(1.50) always holds (inside a macro body)\n\
        \x20 src/passed.rs:30: since(1.50) always holds (under `cfg_attr`)\n";
    let dry = run(&dir, &["fix", "--dry-run"]);
    assert!(dry.stderr.ends_with(&format!("--dry-run: nothing written\n{}", LEFT)), "{}", dry.stderr);
    let fixed = run(&dir, &["fix"]);
    assert!(fixed.stdout.ends_with(&format!("(rust-version 1.63)\n{}", LEFT)), "{}", fixed.stdout);
    // The tokens given to other macros are as they were.
    assert_eq!(
        read(&dir.join("src/passed.rs")),
        read(&Path::new(env!("CARGO_MANIFEST_DIR")).join("tests/fix-crate/src/passed.rs"))
    );
    commit_all(dir.parent().unwrap());
    let again = run(&dir, &["fix"]);
    assert_eq!(again.stdout, format!("fix: 0 files changed (rust-version 1.63)\n{}", LEFT));
}

#[test]
fn names_a_child_module_uses_stay_imported() {
    // `mod tests;` in its own file reaching the root's imports by `use super::*`.
    let dir = scratch("fix-child-names");
    write(&dir.join("Cargo.toml"), &manifest("child-names"));
    write(
        &dir.join("src/lib.rs"),
        "use cairnmark::{since, before};\n#[before(1.60)]\npub fn a() {}\n#[since(1.50)]\npub fn b() {}\n\
         #[cfg(test)]\nmod tests;\n",
    );
    write(&dir.join("src/tests.rs"), "use super::*;\n#[since(1.90)]\n#[before(1.90)]\n#[test]\nfn t() {}\n");
    git(&dir, &["init", "--quiet", "."]);
    commit_all(&dir);
    let fixed = run(&dir, &["fix"]);
    assert_eq!(fixed.status, 0, "{}", fixed.stderr);
    assert_eq!(
        read(&dir.join("src/lib.rs")),
        "use cairnmark::{since, before};\npub fn b() {}\n#[cfg(test)]\nmod tests;\n"
    );
}
