//! `cargo cairnmark audit` as a user runs it (Cargo dispatching to the
//! subcommand found on PATH), on packages that probe what it reads: the
//! packages Cargo describes (workspaces, selection, manifests in every form
//! Cargo accepts), the names cairnmark is reached by (the fixtures in
//! `tests/cases`), the edition, files that must not be read, long lines,
//! byte order marks, and the JSON summary.

use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

mod common;
use common::{copy_dir, write, Run, BIN};

/// `cargo cairnmark ARGS` in `dir`, the tool under test first on PATH.
fn cargo_cairnmark(dir: &Path, args: &[&str]) -> Run {
    let cargo = std::env::var_os("CARGO").unwrap_or_else(|| "cargo".into());
    let bin_dir = Path::new(BIN).parent().unwrap().to_path_buf();
    let mut paths = vec![bin_dir];
    paths.extend(std::env::split_paths(&std::env::var_os("PATH").unwrap_or_default()));
    let output = Command::new(cargo)
        .arg("cairnmark")
        .args(args)
        .current_dir(dir)
        .env("PATH", std::env::join_paths(paths).unwrap())
        .output()
        .unwrap();
    Run::of(output)
}

/// An empty scratch directory named `name`.
fn scratch(name: &str) -> PathBuf {
    let dir = Path::new(env!("CARGO_TARGET_TMPDIR")).join("packages").join(name);
    let _ = fs::remove_dir_all(&dir);
    fs::create_dir_all(&dir).unwrap();
    dir
}

/// A fresh copy of `tests/cases/NAME`.
fn case(name: &str) -> PathBuf {
    let dir = scratch(name);
    copy_dir(&Path::new(env!("CARGO_MANIFEST_DIR")).join("tests/cases").join(name), &dir);
    dir
}

fn expected(name: &str) -> String {
    let path = Path::new(env!("CARGO_MANIFEST_DIR")).join("tests/expected").join(name);
    fs::read_to_string(&path).unwrap_or_else(|e| panic!("{}: {}", path.display(), e))
}

fn assert_expected(run: &Run, file: &str) {
    assert_eq!(run.stderr, "", "{}", file);
    assert_eq!(run.stdout, expected(file), "output differs from tests/expected/{}", file);
}

const PACKAGE: &str = "[package]\nname = \"p\"\nversion = \"0.1.0\"\nedition = \"2021\"\nrust-version = \"1.63\"\n";

#[test]
fn names_through_renames_reexports_macro_use_and_cfg_attr() {
    let dir = case("names");
    let human = cargo_cairnmark(&dir, &["audit", "--deny"]);
    assert_eq!(human.status, 1);
    assert_expected(&human, "names.txt");
    let json = cargo_cairnmark(&dir, &["audit", "--format", "json"]);
    assert_eq!(json.status, 0);
    assert_expected(&json, "names.jsonl");
}

#[test]
fn metavariable_selectors_are_not_evaluated() {
    let dir = case("macros");
    let human = cargo_cairnmark(&dir, &["audit", "--verbose"]);
    assert_eq!(human.status, 0);
    assert_expected(&human, "macros.txt");
    let json = cargo_cairnmark(&dir, &["audit", "--format", "json"]);
    assert_expected(&json, "macros.jsonl");
    let explain = cargo_cairnmark(&dir, &["explain", "--rustc", "1.63.0"]);
    assert_expected(&explain, "macros-explain.txt");
}

#[test]
fn files_are_lexed_by_the_package_edition() {
    let dir = case("edition2018");
    let run = cargo_cairnmark(&dir, &["audit", "--format", "json"]);
    assert_eq!(run.status, 0);
    assert_expected(&run, "edition2018.jsonl");
    // The same file in edition 2021 is no Rust: reported, and --deny fails.
    let manifest = fs::read_to_string(dir.join("Cargo.toml")).unwrap();
    fs::write(dir.join("Cargo.toml"), manifest.replace("edition = \"2018\"", "edition = \"2021\"")).unwrap();
    let run = cargo_cairnmark(&dir, &["audit", "--deny"]);
    assert_eq!(run.status, 1);
    assert!(run.stdout.contains("not Rust source: prefix `foo` is unknown"), "{}", run.stdout);
}

/// A virtual workspace: `a` with its own rust-version, `b` inheriting the
/// workspace's and depending on cairnmark under another name.
fn workspace() -> PathBuf {
    let dir = scratch("workspace");
    write(
        &dir.join("Cargo.toml"),
        "[workspace]\nmembers = [\"a\", \"b\"]\n\n[workspace.package]\nrust-version = \"1.70\"\n",
    );
    write(
        &dir.join("a/Cargo.toml"),
        "[package]\nname = \"a\"\nversion = \"0.1.0\"\nedition = \"2021\"\nrust-version = \"1.63\"\n",
    );
    write(&dir.join("a/src/lib.rs"), "#[cairnmark::since(1.60)]\npub fn a() {}\n");
    write(
        &dir.join("b/Cargo.toml"),
        "[package]\nname = \"b\"\nversion = \"0.1.0\"\nedition = \"2021\"\nrust-version.workspace = true\n\n\
         [dependencies]\ncmk = { package = \"cairnmark\", version = \"0.1\" }\n",
    );
    write(&dir.join("b/src/main.rs"), "#[cmk::before(1.65)]\nfn old() {}\nfn main() {}\n");
    dir
}

#[test]
fn workspace_members_as_cargo_selects_them() {
    let dir = workspace();
    let line_a = "a/src/lib.rs:1:1";
    let line_b = "b/src/main.rs:1:1";
    let cases: &[(&str, &[&str], bool, bool)] = &[
        // where, arguments, a reported, b reported
        ("", &["audit"], true, true),
        ("", &["audit", "-p", "b"], false, true),
        ("", &["audit", "--package=a", "--offline"], true, false),
        ("b/src", &["audit"], false, true),
        ("b/src", &["audit", "--workspace", "--frozen"], true, true),
        ("a", &["audit", "--manifest-path", "../b/Cargo.toml"], false, true),
    ];
    for (at, args, a, b) in cases {
        let run = cargo_cairnmark(&dir.join(at), args);
        assert_eq!(run.status, 0, "{:?} in {}: {}", args, at, run.stderr);
        assert_eq!(run.stdout.contains(line_a), *a, "{:?} in {}: {}", args, at, run.stdout);
        assert_eq!(run.stdout.contains(line_b), *b, "{:?} in {}: {}", args, at, run.stdout);
    }
    let both = cargo_cairnmark(&dir, &["audit"]);
    assert!(both.stdout.contains("; rust-versions 1.63, 1.70)"), "{}", both.stdout);
    assert!(both.stdout.contains("`before(1.65)` never holds"), "{}", both.stdout);
}

#[test]
fn manifests_in_every_form_cargo_reads() {
    let use_rs = "#[cairnmark::since(1.60)]\npub fn f() {}\n";
    // Err: what Cargo's error holds, in one of its wordings (they differ between releases).
    let cases: &[(&str, Result<&str, &[&str]>)] = &[
        ("[package]\nname = \"p\"\nversion = \"0.1.0\"\nrust-version = '1.63'\n", Ok("rust-version 1.63")),
        ("[package]\nname = \"p\"\nversion = \"0.1.0\"\n\"rust-version\" = \"1.64\"\n", Ok("rust-version 1.64")),
        ("[package]\nname = \"p\"\nversion = \"0.1.0\"\nrust-version = \"\"\"1.65\"\"\"\n", Ok("rust-version 1.65")),
        ("package.name = \"p\"\npackage.version = \"0.1.0\"\npackage.rust-version = \"1.66\"\n", Ok("rust-version 1.66")),
        ("package = { name = \"p\", version = \"0.1.0\", rust-version = \"1.67\" }\n", Ok("rust-version 1.67")),
        ("[package]\nname = \"p\"\nversion = \"0.1.0\"\nrust-version = \"1.63\"\nrust-version = \"1.70\"\n", Err(&["duplicate key", "TOML parse error at line 5"])),
    ];
    for (manifest, outcome) in cases {
        let dir = scratch("manifest");
        write(&dir.join("Cargo.toml"), &format!("{}\n[workspace]\n", manifest));
        write(&dir.join("src/lib.rs"), use_rs);
        let run = cargo_cairnmark(&dir, &["audit"]);
        match outcome {
            Ok(label) => {
                assert_eq!(run.status, 0, "{}: {}", manifest, run.stderr);
                assert!(run.stdout.contains(&format!("in 1 file (1 searched; {})", label)), "{}: {}", manifest, run.stdout);
            }
            Err(messages) => {
                // Cargo's own error, then the tool's.
                assert_eq!(run.status, 2, "{}", manifest);
                assert!(run.stderr.contains("error: `cargo metadata` failed"), "{}", run.stderr);
                assert!(messages.iter().any(|m| run.stderr.contains(m)), "{}: {}", manifest, run.stderr);
            }
        }
    }
}

#[cfg(unix)]
#[test]
fn only_regular_files_inside_the_package_are_read() {
    use std::os::unix::fs::symlink;
    let dir = scratch("unsafe-files");
    write(&dir.join("Cargo.toml"), &format!("{}\n[workspace]\n", PACKAGE));
    write(
        &dir.join("src/lib.rs"),
        "mod zero;\nmod pipe;\nmod linked;\nmod outside;\nmod loop_a;\n\
         #[cairnmark::since(1.70)]\npub fn f() {}\n",
    );
    write(&dir.join("shared/code.txt"), "#[cairnmark::before(1.10)]\npub fn linked() {}\n");
    write(&dir.join("../outside.rs"), "#[cairnmark::before(1.10)]\npub fn outside() {}\n");
    symlink("/dev/zero", dir.join("src/zero.rs")).unwrap();
    symlink("../shared/code.txt", dir.join("src/linked.rs")).unwrap();
    symlink("../../outside.rs", dir.join("src/outside.rs")).unwrap();
    symlink("loop_b.rs", dir.join("src/loop_a.rs")).unwrap();
    symlink("loop_a.rs", dir.join("src/loop_b.rs")).unwrap();
    let fifo = Command::new("mkfifo").arg(dir.join("src/pipe.rs")).status().unwrap();
    assert!(fifo.success());
    write(&dir.join("src/big.rs"), &format!("// cairnmark\n{}", "x\n".repeat(100)));

    // The link to a file outside the package is read all the same: a module
    // of the package loads it, so the build reads it.
    let run = cargo_cairnmark(&dir, &["audit", "--max-file-size", "150", "--format", "json"]);
    assert_eq!(run.status, 0, "{}", run.stderr);
    assert_expected(&run, "unsafe-files.jsonl");
    let denied = cargo_cairnmark(&dir, &["audit", "--deny"]);
    assert_eq!(denied.status, 1);
    // Under the default limit the big file is read. No module loads it, nor
    // loop_b.rs: those are not built, and would not fail --deny.
    assert!(!denied.stdout.contains("src/big.rs"), "{}", denied.stdout);
    let unbuilt = denied.stdout.lines().filter(|l| l.contains("so it is not built")).count();
    assert_eq!(unbuilt, 1, "{}", denied.stdout);
}

#[test]
fn long_lines_are_cut_around_the_use() {
    let dir = scratch("long-line");
    write(&dir.join("Cargo.toml"), &format!("{}\n[workspace]\n", PACKAGE));
    let item = "#[cairnmark::before(1.20)] pub fn f0() {} ";
    let mut line = String::new();
    for i in 0..2000 {
        line.push_str(&item.replace("f0", &format!("f{}", i)));
    }
    write(&dir.join("src/lib.rs"), &format!("{}\n", line));
    let run = cargo_cairnmark(&dir, &["audit"]);
    assert_eq!(run.status, 0);
    assert!(run.stdout.contains("audit: 2000 uses"), "{}", &run.stdout[run.stdout.len() - 300..]);
    let widest = run.stdout.lines().map(|l| l.chars().count()).max().unwrap();
    assert!(widest <= 160, "a line of {} characters", widest);
    // The 1000th use: its source window and the carets under the use.
    let lines: Vec<&str> = run.stdout.lines().collect();
    let source = lines.iter().position(|l| l.starts_with("1 | ...") && l.contains("fn f999()")).unwrap();
    let carets = lines[source + 1];
    let begin = carets.find('^').unwrap();
    let width = carets.trim_end().len() - begin;
    assert_eq!(&lines[source][begin..begin + width], "#[cairnmark::before(1.20)]");
    assert!(lines[source].ends_with("..."));
}

#[test]
fn bom_columns_version_and_a_summary_without_uses() {
    let dir = scratch("bom");
    write(&dir.join("Cargo.toml"), &format!("{}\n[workspace]\n", PACKAGE));
    write(&dir.join("src/lib.rs"), "\u{feff}#[cairnmark::since(1.70)] pub fn f() {}\n");
    let run = cargo_cairnmark(&dir, &["audit", "--format", "json"]);
    assert!(run.stdout.starts_with("{\"file\":\"src/lib.rs\",\"line\":1,\"column\":1,"), "{}", run.stdout);

    write(&dir.join("src/lib.rs"), "pub fn f() {}\n");
    let run = cargo_cairnmark(&dir, &["audit", "--format", "json"]);
    assert_eq!(
        run.stdout,
        "{\"summary\":{\"uses\":0,\"files\":0,\"searched\":1,\"always\":0,\"never\":0,\"errors\":0,\"depends\":0,\
         \"not_evaluated\":0,\"skipped\":0,\"supported\":\"rust-version 1.63\",\"denied\":false}}\n"
    );

    let version = cargo_cairnmark(&dir, &["--version"]);
    assert_eq!(version.stdout, format!("cargo-cairnmark {}\n", env!("CARGO_PKG_VERSION")));
}

/// A module in a file of its own sees through `use super::*` what its parent
/// module imports, a glob of the crate included, down a chain of such
/// modules; a module that does not glob its parent's names does not.
#[test]
fn globs_reach_modules_in_their_own_files_through_use_super() {
    let dir = scratch("super-globs");
    write(&dir.join("Cargo.toml"), &format!("{}\n[workspace]\n", PACKAGE));
    write(&dir.join("src/lib.rs"), "use cairnmark::*;\nmod a;\nmod plain;\n#[cfg(test)]\nmod tests;\n");
    write(&dir.join("src/a.rs"), "use super::*;\nmod b;\n#[since(1.40)]\npub fn a() {}\n");
    write(&dir.join("src/a/b.rs"), "use super :: * ;\n#[before(1.40)]\npub fn b() {}\n");
    write(&dir.join("src/tests.rs"), "use super::*;\n#[nightly]\n#[test]\nfn t() {}\n");
    write(&dir.join("src/plain.rs"), "use std::fmt::*;\n#[since(1.80)]\npub fn p() {}\n");
    let run = cargo_cairnmark(&dir, &["audit", "--format", "json"]);
    assert_eq!(run.status, 0, "{}", run.stderr);
    let found: Vec<String> = run
        .stdout
        .lines()
        .filter_map(|line| {
            let v: serde_json::Value = serde_json::from_str(line).unwrap();
            Some(format!("{}:{} {}", v.get("file")?.as_str()?, v.get("line")?, v.get("selector")?.as_str()?))
        })
        .collect();
    assert_eq!(found, ["src/a.rs:3 since(1.40)", "src/a/b.rs:2 before(1.40)", "src/tests.rs:2 nightly"]);
    assert!(run.stdout.contains("\"uses\":3,\"files\":3,\"searched\":5"), "{}", run.stdout);
}

/// What fails to build wherever the macro is applied is warned of beside
/// the verdict, in every format, and fails --deny: an attribute on a module
/// in a file of its own (E0658 on stable compilers), `attr(.., const)` on a
/// function that is already `const` (`const const fn`), and an item that
/// holds a file module. An inline module, a `mod x;` in a macro's input, a
/// plain `fn` and a `const fn` whose `attr` never applies are not.
#[test]
fn uses_that_fail_to_build_are_warned_of() {
    let dir = scratch("cautions");
    write(&dir.join("Cargo.toml"), &format!("{}\n[workspace]\n", PACKAGE));
    write(
        &dir.join("src/lib.rs"),
        "#[cairnmark::before(1.60)]\nmod old;\n#[cairnmark::since(1.70)]\npub mod inline {}\n\
         #[cairnmark::attr(since(1.50), const)]\npub const fn f() {}\n\
         #[cairnmark::attr(since(1.70), const)]\npub const unsafe extern \"C\" fn g() {}\n\
         #[cairnmark::attr(since(1.70), const)]\npub fn h() {}\n\
         #[cairnmark::attr(before(1.60), const)]\npub const fn never() {}\n\
         #[cfg_attr(test, cairnmark::nightly)]\n#[path = \"tested.rs\"]\npub(crate) mod tested;\n\
         #[cairnmark::since(1.70)]\nmod outer {\n    mod inner;\n}\n\
         #[cairnmark::since(1.70)]\npub fn m() {\n    macro_rules! m { () => { mod inner; } }\n}\n",
    );
    write(&dir.join("src/old.rs"), "pub fn old() {}\n");
    write(&dir.join("src/tested.rs"), "pub fn tested() {}\n");
    let json = cargo_cairnmark(&dir, &["audit", "--format", "json"]);
    assert_eq!(json.status, 0, "{}", json.stderr);
    let cautions: Vec<String> = json
        .stdout
        .lines()
        .filter_map(|line| {
            let v: serde_json::Value = serde_json::from_str(line).unwrap();
            Some(format!("{} {}", v.get("line")?, v.get("caution")?.as_str()?))
        })
        .collect();
    assert_eq!(
        cautions,
        ["1 file_module", "5 const_on_const_fn", "7 const_on_const_fn", "13 file_module", "16 file_module"]
    );
    assert!(json.stdout.contains("\"cautions\":5}}"), "{}", json.stdout);
    assert!(json.stdout.contains("it applies only where `test` holds"), "{}", json.stdout);

    let human = cargo_cairnmark(&dir, &["audit", "--deny"]);
    assert_eq!(human.status, 1);
    assert!(
        human.stdout.contains(
            "warning: `before(1.60)` on a module in a file of its own fails on every stable and beta compiler"
        ),
        "{}",
        human.stdout
    );
    assert!(human.stdout.contains("(E0658); only a nightly with `#![feature(proc_macro_hygiene)]` does"));
    assert!(human.stdout.contains("where `since(1.70)` holds, it becomes `const const fn`"), "{}", human.stdout);
    assert!(human.stdout.contains("`since(1.70)` on an item that holds a module in a file of its own fails"));
    assert!(human.stdout.contains("; 5 uses fail to build\n"), "{}", human.stdout);
    let github = cargo_cairnmark(&dir, &["audit", "--format", "github"]);
    assert!(github.stdout.contains("::warning file=src/lib.rs,line=5,col=1,title=cairnmark%3A const_on_const_fn::"));
    let sarif = cargo_cairnmark(&dir, &["audit", "--format", "sarif"]);
    assert!(sarif.stdout.contains("\"ruleId\":\"file_module\",\"ruleIndex\":6,\"level\":\"warning\""), "{}", sarif.stdout);

    // Only a caution: --deny fails on it all the same.
    write(&dir.join("src/lib.rs"), "#[cairnmark::since(1.70)]\nmod old;\n");
    assert_eq!(cargo_cairnmark(&dir, &["audit", "--deny"]).status, 1);
    write(&dir.join("src/lib.rs"), "#[cairnmark::since(1.70)]\nmod old {}\n");
    assert_eq!(cargo_cairnmark(&dir, &["audit", "--deny"]).status, 0);
}

/// A file name that is not UTF-8 is shown with its bytes escaped, as Rust
/// and git show them, in every format; never as U+FFFD.
#[cfg(unix)]
#[test]
fn names_that_are_not_utf8_are_shown_escaped() {
    use std::ffi::OsStr;
    use std::os::unix::ffi::OsStrExt;
    let dir = scratch("not-utf8");
    write(&dir.join("Cargo.toml"), &format!("{}\n[workspace]\n", PACKAGE));
    write(&dir.join("src/lib.rs"), "pub fn f() {}\n");
    fs::write(dir.join("src").join(OsStr::from_bytes(b"caf\xe9.rs")), "#[cairnmark::before(1.0)]\npub fn g() {}\n").unwrap();
    let cases: &[(&str, &str)] = &[
        ("human", " --> src/caf\\xE9.rs:1:1\n"),
        ("json", "{\"file\":\"src/caf\\\\xE9.rs\",\"line\":1,"),
        ("github", "::warning file=src/caf\\xE9.rs,line=1,col=1,"),
        ("sarif", "\"artifactLocation\":{\"uri\":\"src/caf%E9.rs\"}"),
    ];
    for (format, shown) in cases {
        let run = cargo_cairnmark(&dir, &["audit", "--format", format]);
        assert_eq!(run.status, 0, "{}: {}", format, run.stderr);
        assert!(run.stdout.contains(shown), "{}: {}", format, run.stdout);
        assert!(!run.stdout.contains('\u{FFFD}'), "{}: {}", format, run.stdout);
    }
    let explain = cargo_cairnmark(&dir, &["explain", "--rustc", "1.70.0"]);
    assert!(explain.stdout.contains("  src/caf\\xE9.rs:1:1  "), "{}", explain.stdout);
}

/// A file that is not Rust source is reported when it is searched: a module
/// that globs its parent's names is searched only where the parent binds
/// some of cairnmark's.
#[test]
fn a_glob_importing_module_is_searched_only_under_names_to_glob() {
    let dir = scratch("glob-not-rust");
    write(&dir.join("Cargo.toml"), &format!("{}\n[workspace]\n", PACKAGE));
    write(&dir.join("src/x.rs"), "use super::*;\nconst S: &str = \"open;\n");
    let cases = [("mod x;\n#[cairnmark::since(1.70)]\npub fn f() {}\n", false), ("use cairnmark::*;\nmod x;\n", true)];
    for (lib, reported) in cases {
        write(&dir.join("src/lib.rs"), lib);
        let run = cargo_cairnmark(&dir, &["audit"]);
        assert_eq!(run.status, 0, "{}", run.stderr);
        assert_eq!(run.stdout.contains("not Rust source: unterminated"), reported, "{}: {}", lib, run.stdout);
    }
}
