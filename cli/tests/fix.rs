//! `cargo cairnmark fix` as a user runs it, on copies of the crate in
//! `tests/fix-crate` (kept in a git repository of their own) and on small
//! crates written here: the fixed sources against `tests/expected`, git's
//! uncommitted changes, `--dry-run`, files with errors, workspaces, links,
//! modules outside the package and file modes.

use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

mod common;
use common::crates::{commit_all, git, manifest, read, run, scratch};
use common::{write, Run, BIN};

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
         fixed src/main.rs (12 edits)\nfixed src/scoped.rs (10 edits)\n\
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
