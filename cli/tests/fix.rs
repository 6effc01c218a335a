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

/// The source files of tests/fix-crate (child.rs for the root's imports it
/// reaches by `use super::*`).
const FIX_CRATE_FILES: &[&str] = &["main.rs", "child.rs", "scoped.rs", "bom.rs", "fold.rs", "layout.rs"];

/// A copy of tests/fix-crate, committed in a git repository of its own
/// unless `git_repository` is false. It holds only the files under test, not
/// all its modules, so it does not build: fix is run on it with
/// `--broken-code` (BROKEN).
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

const BROKEN: &str = "--broken-code";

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
    let first = run(&dir, &["fix", BROKEN]);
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
    let second = run(&dir, &["fix", BROKEN]);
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

/// In a workspace, --msrv raises the members below it and leaves those
/// above it at their own rust-version, and says which: a member at 1.75
/// keeps 1.75, so its fallback for compilers before 1.72 is dead and goes.
#[test]
fn msrv_option_raises_members_and_never_lowers_one() {
    let dir = scratch("fix-msrv-workspace");
    write(&dir.join("Cargo.toml"), "[workspace]\nmembers = [\"low\", \"high\"]\n");
    for (name, rust_version, floor) in [("low", "1.63", "1.70"), ("high", "1.75", "1.72")] {
        let member = manifest(name).replace("rust-version = \"1.63\"", &format!("rust-version = \"{}\"", rust_version));
        write(&dir.join(name).join("Cargo.toml"), &member.replace("\n[workspace]\n", ""));
        write(
            &dir.join(name).join("src/lib.rs"),
            &format!("#[cairnmark::before({0})]\npub fn f() {{}}\n#[cairnmark::since({0})]\npub fn f() {{}}\n", floor),
        );
    }
    let fixed = run(&dir, &["fix", "--msrv", "1.70", "--dry-run", "--allow-dirty"]);
    assert_eq!(fixed.status, 0, "{}", fixed.stderr);
    for name in ["low", "high"] {
        assert!(fixed.stdout.contains(&format!("+++ b/{}/src/lib.rs", name)), "{}", fixed.stdout);
    }
    assert!(fixed.stderr.contains("note: --msrv 1.70 raises `low` from its rust-version 1.63\n"), "{}", fixed.stderr);
    assert!(fixed.stderr.contains("note: --msrv 1.70 leaves `high` at its rust-version 1.75\n"), "{}", fixed.stderr);
    let audit = run(&dir, &["audit", "--msrv", "1.70"]);
    assert!(audit.stderr.contains("leaves `high` at its rust-version 1.75"), "{}", audit.stderr);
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
    let allowed = run(&dir, &["fix", "--allow-dirty", BROKEN]);
    assert_eq!(allowed.status, 0, "{}", allowed.stderr);
    assert!(read(&main).ends_with("// an edit not committed\n"));
    assert!(!read(&main).contains("#[before(1.60)]"));
}

#[test]
fn untracked_files_elsewhere_do_not_count() {
    let dir = fix_crate("fix-untracked", true);
    write(&dir.join("notes/todo.txt"), "not committed\n");
    write(&dir.join("src/extra.rs"), "pub fn no_uses() {}\n");
    let run = run(&dir, &["fix", BROKEN]);
    assert_eq!(run.status, 0, "{}", run.stderr);
    assert_eq!(fs::read(dir.join("src/main.rs")).unwrap(), expected_fixed("main.rs"));

    // An untracked file that fix would change does count.
    let dir = fix_crate("fix-untracked-touched", true);
    write(&dir.join("src/new.rs"), "#[cairnmark::since(1.0)]\npub fn f() {}\n");
    fs::write(dir.join("src/main.rs"), read(&dir.join("src/main.rs")) + "mod new;\n").unwrap();
    let refused = self::run(&dir, &["fix"]);
    assert_eq!(refused.status, 2);
    assert!(refused.stderr.contains("  src/new.rs (untracked)\n"), "{}", refused.stderr);
}

#[test]
fn outside_git_fix_needs_allow_dirty() {
    let dir = fix_crate("fix-no-git", false);
    let refused = run(&dir, &["fix"]);
    assert_eq!(refused.status, 2);
    assert!(refused.stderr.contains("not in a git repository"), "{}", refused.stderr);
    assert!(refused.stderr.contains("--allow-dirty"));
    let allowed = run(&dir, &["fix", "--allow-dirty", BROKEN]);
    assert_eq!(allowed.status, 0, "{}", allowed.stderr);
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
    // Declared, so that the build reads them.
    let declared = "mod bad;\n#[path = \"text.rs\"]\nmod text;\n";
    fs::write(dir.join("src/main.rs"), read(&dir.join("src/main.rs")) + declared).unwrap();
    commit_all(&dir);
    let run = run(&dir, &["fix", BROKEN]);
    assert_eq!(run.status, 1);
    assert_eq!(read(&dir.join("src/bad.rs")), bad);
    assert!(read(&dir.join("src/main.rs")) == String::from_utf8(expected_fixed("main.rs")).unwrap() + declared);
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
        assert!(
            run.stderr.starts_with(
                "error: src/ro.rs is read-only (mode 0444), so fix leaves it alone; make it writable (chmod u+w) \
                 to fix it\nnote: the edits were checked before and after, for this host and the default features, with cargo "
            ),
            "{}",
            run.stderr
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
    // Debian's crates in place of crates.io, for fix's check.
    write(&copy.join(".cargo/config.toml"), &read(&common::crates::repo().join(".cargo/config.toml")));
    let owned = Command::new("chown").args(["-R", "65534:65534"]).arg(&copy).status().unwrap();
    assert!(owned.success());
    let output = Command::new("/usr/bin/setpriv")
        .args(["--reuid=65534", "--regid=65534", "--clear-groups", "env"])
        // fix's check builds with Debian's toolchain alone, whatever the
        // tests run with (nightly's RUSTFLAGS, rustup's toolchain).
        .args(["-u", "RUSTFLAGS", "-u", "RUSTUP_TOOLCHAIN", "RUSTC=/usr/bin/rustc"])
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
    // The names stay, but only the tests use them: every other build would
    // warn of an unused import, which the check after writing sees, so
    // every file is put back.
    assert_eq!(fixed.status, 1, "{}", fixed.stderr);
    assert!(fixed.stdout.contains("-#[before(1.60)]\n-pub fn a() {}\n"), "{}", fixed.stdout);
    assert!(fixed.stderr.contains("warning: unused import"), "{}", fixed.stderr);
    assert!(fixed.stderr.contains("every file is put back as it was"), "{}", fixed.stderr);
    assert!(fixed.stderr.contains("this is a fault of cairnmark"), "{}", fixed.stderr);
    assert_eq!(
        read(&dir.join("src/lib.rs")),
        "use cairnmark::{since, before};\n#[before(1.60)]\npub fn a() {}\n#[since(1.50)]\npub fn b() {}\n\
         #[cfg(test)]\nmod tests;\n"
    );
}

// ---- fix: proved by the compiler, writes that cannot tear, runs that leave nothing ----

/// A crate `name` of one library file `lib`, committed in its own git repository.
fn committed_crate(name: &str, lib: &str) -> PathBuf {
    let dir = scratch(name);
    write(&dir.join("Cargo.toml"), &manifest(name));
    write(&dir.join("src/lib.rs"), lib);
    git(&dir, &["init", "--quiet", "."]);
    commit_all(&dir);
    dir
}

#[test]
fn a_package_that_does_not_build_is_not_edited_unless_asked() {
    let lib = "#[cairnmark::since(1.50)]\npub fn f() -> u8 { missing() }\n";
    let dir = committed_crate("fix-broken-before", lib);
    let refused = run(&dir, &["fix"]);
    assert_eq!(refused.status, 1, "{}", refused.stderr);
    assert!(refused.stderr.contains("error: the package does not build before fix: "), "{}", refused.stderr);
    assert!(refused.stderr.contains("error[E0425]: cannot find function `missing`"), "{}", refused.stderr);
    assert!(refused.stderr.contains("pass --broken-code"), "{}", refused.stderr);
    assert_eq!(read(&dir.join("src/lib.rs")), lib);
    // --broken-code writes, as long as the edits bring no new message.
    let forced = run(&dir, &["fix", "--broken-code"]);
    assert_eq!(forced.status, 0, "{}", forced.stderr);
    assert_eq!(read(&dir.join("src/lib.rs")), "pub fn f() -> u8 { missing() }\n");
}

#[test]
fn edits_that_bring_a_new_warning_are_put_back() {
    // The `if` that never holds goes, and with it the only call of
    // `helper`: rustc warns of dead code in src/a.rs, a file fix did not
    // edit, so the warning is about none of the uses, and nothing is held
    // back in its place; not even the use behind the warning that is
    // about one (`x` left unused).
    let lib = "mod a;\n\npub fn f() -> u8 {\n    if cairnmark::cfg!(before(1.40)) {\n        return a::helper();\n    }\n    2\n}\n\
               #[cairnmark::since(1.40)]\npub fn g(x: bool) -> bool {\n    x || cairnmark::cfg!(since(1.40))\n}\n";
    let dir = committed_crate("fix-new-warning", lib);
    write(&dir.join("src/a.rs"), "pub fn helper() -> u8 {\n    1\n}\n");
    commit_all(&dir);
    let fixed = run(&dir, &["fix"]);
    assert_eq!(fixed.status, 1, "{}", fixed.stderr);
    assert_eq!(fs::read(dir.join("src/lib.rs")).unwrap(), lib.as_bytes(), "not put back byte for byte");
    assert!(fixed.stderr.contains("warning: function `helper` is never used"), "{}", fixed.stderr);
    assert!(fixed.stderr.contains("warning: unused variable: `x`"), "{}", fixed.stderr);
    assert!(fixed.stderr.contains("every file is put back as it was"), "{}", fixed.stderr);
    assert!(fixed.stderr.contains("this is a fault of cairnmark: please report it"), "{}", fixed.stderr);
    assert!(!fixed.stdout.contains("held back"), "{}", fixed.stdout);
    // The diff it tried, for the report.
    assert!(fixed.stdout.contains("-        return a::helper();\n"), "{}", fixed.stdout);
    assert_eq!(git_output(&dir, &["status", "--porcelain", "--", "src"]), "");
}

#[test]
fn only_the_uses_behind_a_new_warning_are_held_back() {
    // Three folds the planner does not know to hold: `x` left unused, code
    // after a `return` left unreachable, and a literal format argument
    // (clippy's print_literal; plain `cargo check` does not object to it).
    // The other edits are made: attributes, an import, a fold, another file.
    let lib = "use cairnmark::{before, since};\n\npub mod b;\n\n#[since(1.40)]\npub fn good_a() {}\n\n\
               pub fn f(x: bool) -> bool {\n    x || cairnmark::cfg!(since(1.40))\n}\n\n\
               pub fn g() -> i32 {\n    if cairnmark::cfg!(since(1.40)) {\n        return 1;\n    }\n    2\n}\n\n\
               pub fn h() {\n    println!(\"{0}\", cairnmark::cfg!(since(1.40)));\n}\n\n\
               pub fn k() -> i32 {\n    if cairnmark::cfg!(all(stable, since(1.40))) {\n        1\n    } else if cairnmark::cfg!(stable) {\n        2\n    } else {\n        3\n    }\n}\n\n\
               #[before(1.50)]\npub fn good_b() {}\n\npub fn good_c() -> bool {\n    cairnmark::cfg!(since(1.60))\n}\n";
    let dir = committed_crate("fix-held-back", lib);
    write(&dir.join("src/b.rs"), "#[cairnmark::since(1.30)]\npub fn b() {}\n");
    commit_all(&dir);
    let fixed = run(&dir, &["fix"]);
    assert_eq!(fixed.status, 0, "{}\n{}", fixed.stdout, fixed.stderr);
    let clippy = fixed.stderr.contains("with cargo clippy --all-targets");
    let h = if clippy {
        "    println!(\"{0}\", cairnmark::cfg!(since(1.40)));\n"
    } else {
        "    println!(\"{0}\", true);\n"
    };
    // Simplified, the first condition is the second's: clippy denies that
    // (ifs_same_cond, a lint at the level of an error); plain check does not.
    let k = if clippy { "all(stable, since(1.40))" } else { "stable" };
    assert_eq!(
        read(&dir.join("src/lib.rs")),
        format!(
            "pub mod b;\n\npub fn good_a() {{}}\n\npub fn f(x: bool) -> bool {{\n    x || cairnmark::cfg!(since(1.40))\n}}\n\n\
             pub fn g() -> i32 {{\n    if cairnmark::cfg!(since(1.40)) {{\n        return 1;\n    }}\n    2\n}}\n\n\
             pub fn h() {{\n{}}}\n\n\
             pub fn k() -> i32 {{\n    if cairnmark::cfg!({}) {{\n        1\n    }} else if cairnmark::cfg!(stable) {{\n        2\n    }} else {{\n        3\n    }}\n}}\n\n\
             pub fn good_c() -> bool {{\n    true\n}}\n",
            h, k
        )
    );
    assert_eq!(read(&dir.join("src/b.rs")), "pub fn b() {}\n");
    assert!(fixed.stdout.contains("fixed src/b.rs (1 edit)\n"), "{}", fixed.stdout);
    let held = if clippy { 4 } else { 2 };
    assert!(fixed.stdout.contains(&format!("fix: {} uses held back, as written, for warnings", held)), "{}", fixed.stdout);
    // Listed among the uses left, at their lines in the file as written.
    let mut left = vec![
        "  src/lib.rs:6: cfg!(since(1.40)) always holds (rustc would warn: unused variable: `x`)\n",
        "  src/lib.rs:10: cfg!(since(1.40)) always holds (rustc would warn: unreachable expression)\n",
    ];
    if clippy {
        left.push("  src/lib.rs:17: cfg!(since(1.40)) always holds (clippy would warn: literal with an empty format string)\n");
        left.push(
            "  src/lib.rs:21: cfg!(all(stable, since(1.40))) is not simplified (clippy would deny: these `if` branches have the same condition)\n",
        );
    }
    let listing = format!("fix: {} uses left as written, to be edited by hand:\n{}", held, left.concat());
    assert!(fixed.stdout.ends_with(&listing), "{}", fixed.stdout);
    // The crate is as clean as it was.
    let cargo = std::env::var_os("CARGO").unwrap_or_else(|| "cargo".into());
    let target = Path::new(env!("CARGO_TARGET_TMPDIR")).join("held-back");
    let mut check = Command::new(&cargo);
    check.args([if clippy { "clippy" } else { "check" }, "--quiet", "--offline", "--all-targets"]);
    check.arg("--target-dir").arg(&target).current_dir(&dir);
    if clippy {
        check.args(["--", "-D", "warnings"]);
    } else {
        check.env("RUSTFLAGS", "-D warnings");
    }
    let output = check.output().unwrap();
    assert!(output.status.success(), "{}", String::from_utf8_lossy(&output.stderr));
}

#[test]
fn of_warnings_alike_only_the_new_one_holds_back_its_use() {
    // clippy's let_and_return on `c` before fix and after, where its `if`
    // folds; a new one on `d` once its `cfg!` folds to `true` (plain `cargo
    // check` warns of neither). Only the one in a new place is new.
    let lib = "pub fn c(n: u8) -> u8 {\n    if n > 9 {\n        return n;\n    }\n    \
               let k = if cairnmark::cfg!(before(1.40)) { n } else { 0 };\n    k\n}\n\n\
               pub fn d() -> bool {\n    let t = cairnmark::cfg!(since(1.40));\n    t\n}\n";
    let dir = committed_crate("fix-alike", lib);
    let fixed = run(&dir, &["fix"]);
    assert_eq!(fixed.status, 0, "{}\n{}", fixed.stdout, fixed.stderr);
    let d = if fixed.stderr.contains("with cargo clippy --all-targets") {
        assert!(fixed.stdout.ends_with(
            "fix: 1 use left as written, to be edited by hand:\n  src/lib.rs:10: cfg!(since(1.40)) always holds \
             (clippy would warn: returning the result of a `let` binding from a block)\n"
        ), "{}", fixed.stdout);
        "cairnmark::cfg!(since(1.40))"
    } else {
        "true"
    };
    assert_eq!(
        read(&dir.join("src/lib.rs")),
        format!(
            "pub fn c(n: u8) -> u8 {{\n    if n > 9 {{\n        return n;\n    }}\n    let k = 0;\n    k\n}}\n\n\
             pub fn d() -> bool {{\n    let t = {};\n    t\n}}\n",
            d
        )
    );
}

#[test]
fn what_an_interrupted_fix_left_is_cleaned_up() {
    let dir = committed_crate("fix-leftovers", "mod a;\n#[cairnmark::since(1.50)]\npub fn f() {}\n");
    write(&dir.join("src/a.rs"), "#[cairnmark::since(1.50)]\npub fn g() {}\n");
    commit_all(&dir);
    // No process has the id 4194304 or above (Linux's largest is 4194304 - 1).
    let dead = "4194305";
    let temporary = dir.join(format!("src/lib.rs.cairnmark-fix.{}", dead));
    fs::write(&temporary, "half the new text").unwrap();
    // A hard-linked file cut short: half written, its old text beside it.
    let old = read(&dir.join("src/a.rs"));
    let backup = dir.join(format!("src/a.rs.cairnmark-backup.{}", dead));
    fs::write(&backup, &old).unwrap();
    fs::write(dir.join("src/a.rs"), "pub fn g() {}\npub fn g").unwrap();
    // One of a process that still runs (this test) is left alone.
    let running = dir.join(format!("src/lib.rs.cairnmark-fix.{}", std::process::id()));
    fs::write(&running, "").unwrap();

    let dry = run(&dir, &["fix", "--dry-run"]);
    assert!(temporary.exists() && backup.exists(), "{}", dry.stderr);
    assert!(dry.stderr.contains("is a temporary file an interrupted fix left; fix removes it"), "{}", dry.stderr);

    let fixed = run(&dir, &["fix", "--allow-dirty"]);
    assert_eq!(fixed.status, 0, "{}", fixed.stderr);
    assert!(!temporary.exists() && !backup.exists(), "{}", fixed.stderr);
    assert!(running.exists());
    assert!(fixed.stderr.contains("which is still running (another fix?)"), "{}", fixed.stderr);
    assert!(fixed.stderr.contains("src/a.rs has its text from before an interrupted fix again"), "{}", fixed.stderr);
    // The file was read again once restored, and fixed whole.
    assert_eq!(read(&dir.join("src/a.rs")), "pub fn g() {}\n");
    assert_eq!(read(&dir.join("src/lib.rs")), "mod a;\npub fn f() {}\n");
    fs::remove_file(&running).unwrap();
    // A hard-linked file's write leaves no copy behind.
    fs::hard_link(dir.join("src/lib.rs"), dir.join("lib-link.rs")).unwrap();
    fs::write(dir.join("src/lib.rs"), "mod a;\n#[cairnmark::since(1.50)]\npub fn f() {}\n").unwrap();
    let linked = run(&dir, &["fix", "--allow-dirty"]);
    assert_eq!(linked.status, 0, "{}", linked.stderr);
    assert_eq!(read(&dir.join("lib-link.rs")), "mod a;\npub fn f() {}\n");
    let names: Vec<String> = fs::read_dir(dir.join("src")).unwrap().map(|e| e.unwrap().file_name().into_string().unwrap()).collect();
    assert!(names.iter().all(|n| !n.contains(".cairnmark-")), "{:?}", names);
}

#[test]
fn a_module_outside_the_repository_is_named_not_a_git_failure() {
    let outside = scratch("fix-outside-repository-far");
    write(&outside.join("far.rs"), "#[cairnmark::since(1.50)]\npub fn far() {}\n");
    let lib = format!("#[path = {:?}]\nmod far;\n", outside.join("far.rs"));
    let dir = committed_crate("fix-outside-repository", &lib);
    let refused = run(&dir, &["fix"]);
    assert_eq!(refused.status, 2, "{}", refused.stderr);
    assert!(!refused.stderr.contains("`git status` failed"), "{}", refused.stderr);
    assert!(refused.stderr.contains("are not in a git repository"), "{}", refused.stderr);
    assert!(refused.stderr.contains(&format!("  {}\n", outside.join("far.rs").display())), "{}", refused.stderr);
    let allowed = run(&dir, &["fix", "--allow-dirty"]);
    assert_eq!(allowed.status, 0, "{}", allowed.stderr);
    assert_eq!(read(&outside.join("far.rs")), "pub fn far() {}\n");
}

#[test]
fn the_uses_left_are_listed_at_their_lines_in_the_fixed_file() {
    // Five lines go above the use left under `cfg_attr`.
    let lib = "#[cairnmark::before(1.60)]\npub fn a() {}\n#[cairnmark::before(1.60)]\npub fn b() {}\n\
               #[cairnmark::since(1.50)]\npub fn c() {}\n#[cfg_attr(test, cairnmark::since(1.50))]\npub fn d() {}\n";
    let dir = committed_crate("fix-left-lines", lib);
    let fixed = run(&dir, &["fix"]);
    assert_eq!(fixed.status, 0, "{}", fixed.stderr);
    let text = read(&dir.join("src/lib.rs"));
    let line = text.lines().position(|l| l.contains("cfg_attr")).unwrap() + 1;
    assert_eq!(line, 2, "{}", text);
    assert!(fixed.stdout.contains("  src/lib.rs:2: since(1.50) always holds (under `cfg_attr`)\n"), "{}", fixed.stdout);
    // --dry-run writes nothing: the lines are those of the file as it is.
    fs::write(dir.join("src/lib.rs"), lib).unwrap();
    let dry = run(&dir, &["fix", "--dry-run"]);
    assert!(dry.stderr.contains("  src/lib.rs:7: since(1.50) always holds (under `cfg_attr`)\n"), "{}", dry.stderr);
}

#[test]
fn files_the_build_does_not_read_are_not_edited() {
    let stray = "#[cairnmark::since(1.50)]\npub fn s() {}\n";
    let old = "#[cairnmark::since(1.50)]\npub fn o() {}\n";
    let lib = "#[cairnmark::before(1.60)]\nmod old {\n    include!(\"old.rs\");\n}\n#[cairnmark::since(1.50)]\npub fn f() {}\n";
    let dir = scratch("fix-not-read");
    write(&dir.join("Cargo.toml"), &manifest("not-read"));
    write(&dir.join("src/lib.rs"), lib);
    write(&dir.join("src/stray.rs"), stray);
    write(&dir.join("src/old.rs"), old);
    git(&dir, &["init", "--quiet", "."]);
    commit_all(&dir);
    let fixed = run(&dir, &["fix"]);
    assert_eq!(fixed.status, 0, "{}", fixed.stderr);
    assert_eq!(read(&dir.join("src/lib.rs")), "pub fn f() {}\n");
    assert_eq!(read(&dir.join("src/stray.rs")), stray);
    assert_eq!(read(&dir.join("src/old.rs")), old);
    assert!(fixed.stderr.contains("note: src/stray.rs holds uses, but no target's module tree reaches it"), "{}", fixed.stderr);
    assert!(
        fixed.stderr.contains("note: src/old.rs is no longer read by the build once fix removes the module that loads it"),
        "{}",
        fixed.stderr
    );
    // The module and the attribute after it are side by side: one edit.
    assert_eq!(fixed.stdout, "fixed src/lib.rs (1 edit)\nfix: 1 file changed (rust-version 1.63)\n");
}

/// The tool run as `run` runs it, under strace, which kills it (SIGKILL) at
/// its first call of `syscall`; nothing where strace cannot trace here.
fn killed_at(dir: &Path, syscall: &str, args: &[&str]) -> Option<Run> {
    let works = Command::new("strace").args(["-qq", "-o", "/dev/null", "true"]).output();
    if !works.map_or(false, |o| o.status.success()) {
        eprintln!("strace cannot run here: the interrupted writes are not tried");
        return None;
    }
    // Not `-f`: the writes are the tool's own, not its children's (Cargo's).
    let inject = format!("inject={}:signal=SIGKILL", syscall);
    let output = Command::new("strace")
        .args(["-qq", "-o", "/dev/null", "-e", &format!("trace={}", syscall), "-e", &inject])
        .arg(BIN)
        .arg("cairnmark")
        .args(args)
        .arg("--manifest-path")
        .arg(dir.join("Cargo.toml"))
        .current_dir(dir)
        .env("CARGO_TARGET_DIR", common::crates::scratch_root().join("target"))
        .output()
        .unwrap();
    Some(Run::of(output))
}

fn leftovers_in(dir: &Path) -> Vec<String> {
    let mut names: Vec<String> = fs::read_dir(dir)
        .unwrap()
        .map(|e| e.unwrap().file_name().into_string().unwrap())
        .filter(|n| n.contains(".cairnmark-"))
        .collect();
    names.sort();
    names
}

#[test]
fn a_write_killed_midway_leaves_the_old_text_or_the_new() {
    let old = "#[cairnmark::since(1.50)]\npub fn g() {}\n// a tail longer than the edit, which a torn write would show\n";
    let new = "pub fn g() {}\n// a tail longer than the edit, which a torn write would show\n";
    // Killed after the new bytes went over a hard-linked file but before it
    // was cut to their length; and before a temporary file was renamed over
    // a file of one link.
    for (syscall, hard_link, leftover) in [("ftruncate", true, ".cairnmark-backup."), ("rename", false, ".cairnmark-fix.")] {
        let dir = committed_crate(&format!("fix-killed-{}", syscall), "mod a;\n");
        write(&dir.join("src/a.rs"), old);
        if hard_link {
            fs::hard_link(dir.join("src/a.rs"), dir.join("a-link.rs")).unwrap();
        }
        commit_all(&dir);
        let killed = match killed_at(&dir, syscall, &["fix"]) {
            Some(run) => run,
            None => return,
        };
        assert_eq!(killed.status, -1, "{}: not killed: {}", syscall, killed.stderr);
        let left = leftovers_in(&dir.join("src"));
        assert_eq!(left.len(), 1, "{}: {:?}", syscall, left);
        assert!(left[0].starts_with(&format!("a.rs{}", leftover)), "{}: {:?}", syscall, left);
        let now = read(&dir.join("src/a.rs"));
        if hard_link {
            assert!(now.starts_with(new) && now != new, "the window is not where it was thought: {:?}", now);
            assert_eq!(read(&dir.join("src").join(&left[0])), old);
        } else {
            assert_eq!(now, old);
            assert_eq!(read(&dir.join("src").join(&left[0])), new);
        }
        // The next run finds what was left, gives the file its old text
        // back or removes the temporary file, and fixes the file.
        let next = run(&dir, &["fix", "--allow-dirty"]);
        assert_eq!(next.status, 0, "{}: {}", syscall, next.stderr);
        assert!(next.stderr.contains(&format!("src/{}", left[0])), "{}: {}", syscall, next.stderr);
        assert_eq!(read(&dir.join("src/a.rs")), new, "{}", syscall);
        if hard_link {
            assert_eq!(read(&dir.join("a-link.rs")), new);
        }
        assert_eq!(leftovers_in(&dir.join("src")), Vec::<String>::new(), "{}", syscall);
    }
}

#[test]
fn git_is_asked_without_taking_its_index_lock() {
    // A file touched since the commit: `git status` would refresh the index
    // and write it (under .git/index.lock), where fix's asks nothing of it.
    let dir = committed_crate("fix-index-lock", "#[cairnmark::since(1.50)]\npub fn f() {}\n");
    std::thread::sleep(std::time::Duration::from_millis(1100));
    let lib = dir.join("src/lib.rs");
    fs::write(&lib, read(&lib)).unwrap();
    let index = fs::read(dir.join(".git/index")).unwrap();
    let fixed = run(&dir, &["fix"]);
    assert_eq!(fixed.status, 0, "{}", fixed.stderr);
    assert_eq!(read(&lib), "pub fn f() {}\n");
    assert!(fs::read(dir.join(".git/index")).unwrap() == index, "fix's git wrote the index");
}

#[test]
fn the_toolchains_left_unchecked_are_named() {
    // The matrix of a crate with a nightly-only item: at least stable and nightly.
    let dir = committed_crate("fix-toolchains", "#[cairnmark::since(1.50)]\npub fn f() {}\n#[cairnmark::nightly]\npub fn n() {}\n");
    let fixed = run(&dir, &["fix"]);
    assert_eq!(fixed.status, 0, "{}", fixed.stderr);
    assert!(fixed.stderr.contains("note: the edits were checked before and after, for this host and the default features, with cargo "), "{}", fixed.stderr);
    assert!(fixed.stderr.contains("--all-toolchains checks those rustup has installed"), "{}", fixed.stderr);
    assert!(fixed.stderr.contains("nightly"), "{}", fixed.stderr);

    fs::write(dir.join("src/lib.rs"), "#[cairnmark::since(1.50)]\npub fn f() {}\n#[cairnmark::nightly]\npub fn n() {}\n").unwrap();
    let all = run(&dir, &["fix", "--all-toolchains", "--allow-dirty"]);
    assert_eq!(all.status, 0, "{}", all.stderr);
    let installed = Command::new("rustup").args(["toolchain", "list"]).output().map(|o| String::from_utf8_lossy(&o.stdout).into_owned());
    let has_nightly = installed.map_or(false, |list| list.lines().any(|l| l.starts_with("nightly-") && !l.as_bytes()[8].is_ascii_digit()));
    let checked = all.stderr.lines().find(|l| l.starts_with("note: the edits were checked")).unwrap_or("").to_string();
    if has_nightly {
        assert!(checked.contains("nightly"), "{}", all.stderr);
    } else {
        assert!(all.stderr.contains("nightly (not installed: rustup toolchain install nightly)"), "{}", all.stderr);
    }
    assert!(!all.stderr.contains("--all-toolchains checks"), "{}", all.stderr);
}

// Asserts that `cargo check --lib` of the crate at `dir` warns of nothing
// (`-D warnings`), with its tests and without, in the target directory
// `target` under the tests' own; `what` names the case in a failure.
fn warns_of_nothing_with_tests_or_without(dir: &Path, target: &str, what: &str) {
    let cargo = std::env::var_os("CARGO").unwrap_or_else(|| "cargo".into());
    let target = Path::new(env!("CARGO_TARGET_TMPDIR")).join(target);
    for tests in [false, true] {
        let mut check = Command::new(&cargo);
        check.args(["check", "--quiet", "--offline", "--lib"]).arg("--target-dir").arg(&target).current_dir(dir);
        if tests {
            check.arg("--tests");
        }
        let output = check.env("RUSTFLAGS", "-D warnings").output().unwrap();
        assert!(output.status.success(), "{} tests: {}: {}", what, tests, String::from_utf8_lossy(&output.stderr));
    }
}

#[test]
fn an_import_only_the_tests_use_moves_into_them() {
    // `since` is used at the root until fix removes the attribute that always
    // holds; then only the tests use it. Left at the root it would be an
    // unused import in every build without the tests.
    let dir = scratch("fix-import-moves");
    write(&dir.join("Cargo.toml"), &manifest("import-moves"));
    let repo = Path::new(env!("CARGO_MANIFEST_DIR")).join("..");
    fs::create_dir_all(dir.join(".cargo")).unwrap();
    fs::copy(repo.join(".cargo/config.toml"), dir.join(".cargo/config.toml")).unwrap();
    write(
        &dir.join("src/lib.rs"),
        "use cairnmark::{before, since};\n\n#[before(1.60)]\npub fn a() {}\n#[since(1.50)]\npub fn b() {}\n\n\
         #[cfg(test)]\nmod tests {\n    use super::*;\n\n    #[since(1.70)]\n    #[test]\n    fn t() {}\n\n    #[test]\n    fn u() {\n        b();\n    }\n}\n",
    );
    git(&dir, &["init", "--quiet", "."]);
    commit_all(&dir);
    let fixed = run(&dir, &["fix"]);
    assert_eq!(fixed.status, 0, "{}", fixed.stderr);
    assert_eq!(
        read(&dir.join("src/lib.rs")),
        "pub fn b() {}\n\n#[cfg(test)]\nmod tests {\n    use cairnmark::since;\n    use super::*;\n\n    \
         #[since(1.70)]\n    #[test]\n    fn t() {}\n\n    #[test]\n    fn u() {\n        b();\n    }\n}\n"
    );
    // rustc warns of nothing, with the tests and without (where `t` is
    // removed, `u` still uses the glob).
    warns_of_nothing_with_tests_or_without(&dir, "import-moves", "");
}

#[test]
fn an_import_only_test_files_use_moves_into_those_files() {
    // `since` is used at the root until fix removes the item that never
    // holds; then only files loaded by `mod` that reach it through `use
    // super::*;` use it: it moves into them. Each file (path, before,
    // after); `u` uses the glob where `t` is removed, before 1.70.
    let lib = "use cairnmark::{before, since};\n\n#[before(1.60)]\npub fn old() {}\npub fn new() {}\n\n";
    let tests = "use super::*;\n\n#[since(1.70)]\n#[test]\nfn t() {\n    new();\n}\n\n#[test]\nfn u() {\n    new();\n}\n";
    let moved = "use cairnmark::since;\nuse super::*;\n\n#[since(1.70)]\n#[test]\nfn t() {\n    new();\n}\n\n\
                 #[test]\nfn u() {\n    new();\n}\n";
    let layouts: &[&[(&str, String, String)]] = &[
        &[
            ("src/lib.rs", format!("{}#[cfg(test)]\nmod tests;\n", lib), "pub fn new() {}\n\n#[cfg(test)]\nmod tests;\n".into()),
            ("src/tests.rs", tests.into(), moved.into()),
        ],
        &[
            ("src/lib.rs", format!("{}#[cfg(test)]\nmod tests;\n", lib), "pub fn new() {}\n\n#[cfg(test)]\nmod tests;\n".into()),
            ("src/tests/mod.rs", tests.into(), moved.into()),
        ],
        &[
            (
                "src/lib.rs",
                format!("{}#[cfg(test)]\n#[path = \"checks.rs\"]\nmod t;\n#[cfg(test)]\nmod more;\n", lib),
                "pub fn new() {}\n\n#[cfg(test)]\n#[path = \"checks.rs\"]\nmod t;\n#[cfg(test)]\nmod more;\n".into(),
            ),
            ("src/checks.rs", tests.into(), moved.into()),
            ("src/more.rs", tests.into(), moved.into()),
        ],
        // Without `#[cfg(test)]`: a module of every build.
        &[
            ("src/lib.rs", format!("{}pub mod tests;\n", lib), "pub fn new() {}\n\npub mod tests;\n".into()),
            (
                "src/tests.rs",
                "use super::*;\n\n#[since(1.70)]\npub fn t() {}\n\npub fn u() {\n    new();\n}\n".into(),
                "use cairnmark::since;\nuse super::*;\n\n#[since(1.70)]\npub fn t() {}\n\npub fn u() {\n    new();\n}\n".into(),
            ),
        ],
    ];
    let repo = Path::new(env!("CARGO_MANIFEST_DIR")).join("..");
    for (k, files) in layouts.iter().enumerate() {
        let dir = scratch(&format!("fix-import-moves-to-files-{}", k));
        write(&dir.join("Cargo.toml"), &manifest(&format!("import-moves-to-files-{}", k)));
        fs::create_dir_all(dir.join(".cargo")).unwrap();
        fs::copy(repo.join(".cargo/config.toml"), dir.join(".cargo/config.toml")).unwrap();
        for (path, before, _) in files.iter() {
            write(&dir.join(path), before);
        }
        git(&dir, &["init", "--quiet", "."]);
        commit_all(&dir);
        let fixed = run(&dir, &["fix"]);
        assert_eq!(fixed.status, 0, "{}: {}", files[1].0, fixed.stderr);
        for (path, _, after) in files.iter() {
            assert_eq!(read(&dir.join(path)), *after, "{}", path);
        }
        // rustc warns of nothing, with the tests and without.
        warns_of_nothing_with_tests_or_without(&dir, &format!("import-moves-to-files-{}", k), files[1].0);
    }
}

#[test]
fn a_glob_import_and_an_import_of_a_folded_cfg_go_or_move_into_the_tests() {
    // (before, after fix): the glob is used at the root until fix removes
    // the attribute that always holds, then only by the tests; `cfg` is
    // used by its one call, folded, and `#[cfg(test)]` is no use of it.
    // (`u` uses `super::*` where `t` is removed, before 1.70.)
    let cases: &[(&str, &str)] = &[
        (
            "use cairnmark::*;\n\n#[before(1.60)]\npub fn a() {}\npub fn b() {}\n\n#[cfg(test)]\nmod tests {\n    use super::*;\n\n    \
             #[since(1.70)]\n    #[test]\n    fn t() {}\n\n    #[test]\n    fn u() {\n        b();\n    }\n}\n",
            "pub fn b() {}\n\n#[cfg(test)]\nmod tests {\n    use cairnmark::*;\n    use super::*;\n\n    \
             #[since(1.70)]\n    #[test]\n    fn t() {}\n\n    #[test]\n    fn u() {\n        b();\n    }\n}\n",
        ),
        (
            "use cairnmark::cfg;\n\npub fn f() -> bool {\n    cfg!(since(1.50))\n}\n\n#[cfg(test)]\nmod tests {\n    \
             use super::*;\n\n    #[test]\n    fn t() {\n        assert!(f());\n    }\n}\n",
            "pub fn f() -> bool {\n    true\n}\n\n#[cfg(test)]\nmod tests {\n    \
             use super::*;\n\n    #[test]\n    fn t() {\n        assert!(f());\n    }\n}\n",
        ),
    ];
    let repo = Path::new(env!("CARGO_MANIFEST_DIR")).join("..");
    for (k, (lib, after)) in cases.iter().enumerate() {
        let dir = scratch(&format!("fix-glob-import-{}", k));
        write(&dir.join("Cargo.toml"), &manifest(&format!("glob-import-{}", k)));
        fs::create_dir_all(dir.join(".cargo")).unwrap();
        fs::copy(repo.join(".cargo/config.toml"), dir.join(".cargo/config.toml")).unwrap();
        write(&dir.join("src/lib.rs"), lib);
        git(&dir, &["init", "--quiet", "."]);
        commit_all(&dir);
        let fixed = run(&dir, &["fix"]);
        assert_eq!(fixed.status, 0, "{}: {}", lib, fixed.stderr);
        assert_eq!(read(&dir.join("src/lib.rs")), *after);
        // rustc warns of nothing, with the tests and without.
        warns_of_nothing_with_tests_or_without(&dir, &format!("glob-import-{}", k), lib);
    }
}
