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

/// A copy of tests/fix-crate, committed in a git repository of its own
/// unless `git_repository` is false.
fn fix_crate(name: &str, git_repository: bool) -> PathBuf {
    let dir = scratch(name);
    write(&dir.join("Cargo.toml"), &manifest("fix-fixture"));
    let from = Path::new(env!("CARGO_MANIFEST_DIR")).join("tests/fix-crate/src");
    for file in &["main.rs", "scoped.rs"] {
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
        "fixed src/main.rs (12 edits)\nfixed src/scoped.rs (8 edits)\n\
         fix: 2 files changed (rust-version 1.63)\n"
    );
    for file in &["main.rs", "scoped.rs"] {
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
        "use cm::{cfg};\npub fn g() {}\npub fn h() -> bool { cfg!(since(1.70)) }\n"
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
    assert!(dry.stdout.starts_with("--- a/src/main.rs\n+++ b/src/main.rs\n@@ "), "{}", dry.stdout);
    assert_eq!(
        dry.stderr,
        "fix: 2 files would change (rust-version 1.63); --dry-run: nothing written\n"
    );
    assert_eq!(fs::read(dir.join("src/scoped.rs")).unwrap(), before);
    // The diff is the fix: applied, it gives what fix writes.
    write(&dir.join("fix.diff"), &dry.stdout);
    git(&dir, &["apply", "fix.diff"]);
    for file in &["main.rs", "scoped.rs"] {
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
    assert!(run.stderr.contains("--> src/text.rs:1:9"), "{}", run.stderr);
    assert!(
        run.stdout.ends_with("fix: 2 files changed (rust-version 1.63); 2 files left alone\n"),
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

/// The toolchains `matrix` names for `dir`, as its JSON lists them.
fn toolchains(dir: &Path) -> Vec<String> {
    let list = run(dir, &["matrix", "--format", "json"]);
    assert_eq!(list.status, 0, "{}", list.stderr);
    serde_json::from_str(&list.stdout).unwrap()
}

#[test]
fn matrix_run_runs_the_command_once_per_toolchain() {
    let dir = matrix_crate("matrix-run");
    let toolchains = toolchains(&dir);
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
            "sh record.sh +{} 'two words' \"$(touch pwned)\" ; {}x{} \"it's\" '' '*' '~' 'a\\b' a=b",
        ],
    );
    assert_eq!(run.status, 1, "{}{}", run.stdout, run.stderr);
    let calls = read(&log);
    let expected: String = toolchains
        .iter()
        .map(|t| format!("+{}|two words|$(touch pwned)|;|{}x{}|it's||*|~|a\\b|a=b|\n", t, t, t))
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
        "matrix: running `sh record.sh +{0} 'two words' '$(touch pwned)' ';' {0}x{0} 'it'\\''s' '' '*' '~' 'a\\b' a=b`\n\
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
    let toolchains = toolchains(&dir);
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
    assert!(both.stderr.contains("(rust-version 1.63, rust-version 1.70)"), "{}", both.stderr);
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
