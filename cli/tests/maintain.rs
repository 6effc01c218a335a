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
         fixed src/main.rs (13 edits)\nfixed src/scoped.rs (11 edits)\n\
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

// From 1.63 on (1.70's nightlies start on 2023-03-09):
//   stable and beta before 1.70        none holds               -> 1.63.0
//   stable and beta from 1.70          since(1.70)              -> stable
//   nightlies before 2023-03-09        nightly                  -> nightly-2023-03-08
//   nightlies to 2023-12-31            since(1.70), nightly     -> nightly-2023-12-31
//   nightlies from 2024-01-01          all three                -> nightly
//   dev builds from 1.70 answer as today's nightly; those before 1.70 are a
//   class of their own (dev builds answer `nightly` and are after every date).
const MATRIX: &str = "\
matrix: 5 toolchains for 3 uses of cairnmark in 1 file (rust-version 1.63)
  1.63.0              stable and beta before 1.70
  stable              stable and beta from 1.70
  nightly-2023-03-08  nightly before 2023-03-09
  nightly-2023-12-31  nightly 2023-03-09 to 2023-12-31
  nightly             nightly from 2024-01-01, dev from 1.70
                      src/lib.rs:8  attr(all(nightly, since(2024-01-01)), ..)  applied
  no toolchain: dev before 1.70 (dev builds only)
";

#[test]
fn matrix_in_three_formats() {
    let dir = matrix_crate("matrix-formats");
    let human = run(&dir, &["matrix"]);
    assert_eq!((human.status, human.stderr.as_str()), (0, ""));
    assert_eq!(human.stdout, MATRIX);
    const LIST: &str = r#"["1.63.0","stable","nightly-2023-03-08","nightly-2023-12-31","nightly"]"#;
    let json = run(&dir, &["matrix", "--format", "json"]);
    assert_eq!(json.stdout, format!("{}\n", LIST));
    let github = run(&dir, &["matrix", "--format=github"]);
    assert_eq!(github.stdout, format!("toolchains={}\n", LIST));
    // From 1.70 on, the stable classes are one.
    let raised = run(&dir, &["matrix", "--msrv", "1.70", "--format", "json"]);
    assert_eq!(raised.stdout, "[\"stable\",\"nightly-2023-12-31\",\"nightly\"]\n");
}

#[test]
fn matrix_run_runs_the_command_once_per_toolchain() {
    let dir = matrix_crate("matrix-run");
    let log = dir.join("calls.log");
    // Records its arguments, one call a line, and fails for one toolchain.
    write(
        &dir.join("record.sh"),
        &format!(
            "printf '%s|' \"$@\" >> '{}'\necho >> '{}'\n[ \"$1\" != +nightly-2023-03-08 ]\n",
            log.display(),
            log.display()
        ),
    );
    let run = run(
        &dir,
        &[
            "matrix",
            "--run",
            "sh record.sh +{} 'two words' \"$(touch pwned)\" ; {}x{}",
        ],
    );
    assert_eq!(run.status, 1, "{}{}", run.stdout, run.stderr);
    let calls = read(&log);
    let toolchains = ["1.63.0", "stable", "nightly-2023-03-08", "nightly-2023-12-31", "nightly"];
    let expected: String = toolchains
        .iter()
        .map(|t| format!("+{}|two words|$(touch pwned)|;|{}x{}|\n", t, t, t))
        .collect();
    assert_eq!(calls, expected);
    // No shell saw the command.
    assert!(!dir.join("pwned").exists());
    assert!(run
        .stdout
        .contains("matrix: running `sh record.sh +1.63.0 'two words' '$(touch pwned)' ; 1.63.0x1.63.0`\n"));
    assert!(run
        .stdout
        .contains("matrix: nightly-2023-03-08: failed with exit status 1\n"));
    assert!(run
        .stdout
        .ends_with("matrix: 4 of 5 toolchains passed; failed: nightly-2023-03-08\n"));

    let unterminated = self::run(&dir, &["matrix", "--run", "sh 'oops"]);
    assert_eq!(unterminated.status, 2);
    assert_eq!(
        unterminated.stderr,
        "error: --run: unterminated ' in the command\n"
    );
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
    let all = run(&dir, &["fix", "--workspace"]);
    assert_eq!(
        all.stdout,
        "fixed b/src/lib.rs (1 edit)\nfix: 1 file changed (rust-version 1.63, rust-version 1.70)\n",
        "{}",
        all.stderr
    );
    assert_eq!(read(&dir.join("a/src/lib.rs")), "#[cairnmark::since(1.65)]\npub fn f() {}\n");
    assert_eq!(read(&dir.join("b/src/lib.rs")), "pub fn f() {}\n");
}
