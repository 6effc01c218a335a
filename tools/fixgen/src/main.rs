//! Writes random crates that use cairnmark's macros, for
//! scripts/fix-random.sh:
//!
//!     cairnmark-fixgen --repo PATH --out DIR --seed S [--first I] [--count N] [--stable MINOR] [--commas]
//!
//! makes DIR/c<I> .. DIR/c<I+N-1>, each a package `fixgen-<S>-<i>` with a
//! binary, a rust-version between 1.48 and 1.MINOR (today's stable), and a
//! path dependency on the cairnmark at PATH. Crate i of seed S is the same
//! on every run and machine. One crate in twelve does not build (a file
//! `BROKEN` says so) and one in six has a file `src/orphan.rs` that no module
//! loads; fix must edit neither. `--commas` puts a comma after every match arm,
//! block-like bodies too (the crates are others then).

mod fragments;
mod rng;
mod selector;

use fragments::{Gen, Module, SHORT_NAMES};
use rng::Rng;
use selector::Selectors;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::exit;

struct Args {
    repo: PathBuf,
    out: PathBuf,
    seed: u64,
    first: u64,
    count: u64,
    stable: u32,
    commas: bool,
}

fn usage(message: &str) -> ! {
    eprintln!("cairnmark-fixgen: {}", message);
    eprintln!("usage: cairnmark-fixgen --repo PATH --out DIR --seed S [--first I] [--count N] [--stable MINOR] [--commas]");
    exit(2)
}

fn parse_args() -> Args {
    let mut args = Args { repo: PathBuf::new(), out: PathBuf::new(), seed: 0, first: 0, count: 1, stable: 95, commas: false };
    let mut seen_seed = false;
    let mut it = std::env::args().skip(1);
    while let Some(flag) = it.next() {
        if flag == "--commas" {
            args.commas = true;
            continue;
        }
        let value = it.next().unwrap_or_else(|| usage(&format!("{} needs a value", flag)));
        let number = || value.parse::<u64>().unwrap_or_else(|_| usage(&format!("{}: not a number: {}", flag, value)));
        match flag.as_str() {
            "--repo" => args.repo = PathBuf::from(&value),
            "--out" => args.out = PathBuf::from(&value),
            "--seed" => {
                args.seed = number();
                seen_seed = true;
            }
            "--first" => args.first = number(),
            "--count" => args.count = number(),
            "--stable" => args.stable = number() as u32,
            _ => usage(&format!("unknown option {}", flag)),
        }
    }
    if args.repo.as_os_str().is_empty() || args.out.as_os_str().is_empty() || !seen_seed {
        usage("--repo, --out and --seed are required");
    }
    if args.stable < 48 {
        usage("--stable is below 48");
    }
    args
}

fn main() {
    let args = parse_args();
    for index in args.first..args.first + args.count {
        let dir = args.out.join(format!("c{}", index));
        if let Err(e) = write_crate(&args, index, &dir) {
            eprintln!("cairnmark-fixgen: {}: {}", dir.display(), e);
            exit(1);
        }
    }
}

/// Where the crate's pieces go.
enum Child {
    None,
    Inline,
    File,
}

fn write_crate(args: &Args, index: u64, dir: &Path) -> std::io::Result<()> {
    let mut rng = Rng::for_crate(args.seed, index);
    let floor = rng.range(48, args.stable);
    let edition = if floor >= 56 && rng.range(0, 1) == 0 { "2021" } else { "2018" };
    let (short, glob) = match rng.range(0, 3) {
        0 => (Vec::new(), false),
        1 => (SHORT_NAMES.to_vec(), true),
        _ => {
            let mut names: Vec<&'static str> = SHORT_NAMES.iter().copied().filter(|_| rng.range(0, 2) == 0).collect();
            if names.is_empty() {
                names.push("since");
            }
            (names, false)
        }
    };
    let short_cfg = !glob && short.contains(&"cfg");
    let child = match rng.range(0, 3) {
        0 => Child::Inline,
        1 => Child::File,
        _ => Child::None,
    };
    let mut gen = Gen {
        rng,
        sels: Selectors { floor, stable: args.stable },
        short: short.clone(),
        short_cfg,
        main: Vec::new(),
        main_gated: false,
        tests: Vec::new(),
        counter: 0,
        commas: args.commas,
    };
    let mut root = Module::new("");
    let mut inner = Module::new("inner::");
    for _ in 0..gen.rng.range(3, 9) {
        let in_child = !matches!(child, Child::None) && gen.rng.one_in(3);
        let m = if in_child { &mut inner } else { &mut root };
        match gen.rng.range(0, 10) {
            0 | 1 => gen.twin_fn(m),
            2 => gen.twin_items(m),
            3 | 4 => gen.scope_match(m),
            5 => gen.scope_fields(m),
            6 => gen.scope_elements(m),
            7 => gen.scope_params(m),
            8 => gen.cfg_exprs(m),
            _ => gen.nested(m),
        }
    }
    if gen.rng.one_in(3) {
        gen.main_statements();
    }
    if gen.rng.one_in(3) {
        gen.left_uses(&mut root);
    }
    if gen.rng.range(0, 1) == 0 {
        for _ in 0..gen.rng.range(1, 3) {
            gen.test();
        }
    }
    // Each name the root imports is used there, before fix.
    if glob {
        if root.used.is_empty() {
            gen.uses_name(&mut root, "since");
        }
    } else {
        for name in short.clone() {
            if !root.used.contains(name) {
                gen.uses_name(&mut root, name);
            }
        }
    }
    let import = if glob {
        "use cairnmark::*;\n".to_string()
    } else if short.len() == 1 {
        format!("use cairnmark::{};\n", short[0])
    } else if short.is_empty() {
        String::new()
    } else {
        format!("use cairnmark::{{{}}};\n", short.join(", "))
    };
    gen.rng.shuffle(&mut root.items[..]);
    gen.rng.shuffle(&mut inner.items[..]);

    let mut main = format!("//! fixgen crate {} of seed {}, rust-version 1.{}.\n\n{}", index, args.seed, floor, import);
    main += "\n/// Something to call in an `unsafe` block.\nunsafe fn raw(x: u32) -> u32 {\n    x\n}\n";
    let inner_text = child_text(&inner);
    match child {
        Child::None => {}
        Child::Inline => {
            let indented: Vec<String> =
                inner_text.lines().map(|l| if l.is_empty() { String::new() } else { format!("    {}", l) }).collect();
            main += &format!("\npub mod inner {{\n{}\n}}\n", indented.join("\n"));
        }
        Child::File => main += "\npub mod inner;\n",
    }
    for item in &root.items {
        let sep = if gen.rng.one_in(4) { "" } else { "\n" };
        main += &format!("{}{}\n", sep, item);
    }
    main += &main_fn(&gen, !matches!(child, Child::None));
    if !gen.tests.is_empty() {
        gen.tests.push("#[test]\nfn touch() {\n    assert_eq!(unsafe { raw(1) }, 1);\n}".to_string());
        let tests: Vec<String> = gen.tests.join("\n\n").lines().map(|l| format!("    {}", l)).collect();
        main += &format!("\n#[cfg(test)]\nmod tests {{\n    use super::*;\n\n{}\n}}\n", tests.join("\n"));
    }
    // Now and then a crate that does not build, which fix must leave alone,
    // and a file no module reaches, which it must not edit either.
    if gen.rng.one_in(12) {
        main += BROKEN;
        fs::create_dir_all(dir)?;
        fs::write(dir.join("BROKEN"), "this crate does not build: fix must not edit it\n")?;
    }
    fs::create_dir_all(dir.join("src"))?;
    if gen.rng.one_in(6) {
        fs::write(dir.join("src/orphan.rs"), ORPHAN)?;
    }
    fs::write(dir.join("src/main.rs"), main)?;
    if let Child::File = child {
        fs::write(dir.join("src/inner.rs"), inner_text)?;
    }
    let manifest = format!(
        "[package]\nname = \"fixgen-{}-{}\"\nversion = \"0.1.0\"\nedition = \"{}\"\nrust-version = \"1.{}\"\npublish = false\n\n\
         [dependencies]\ncairnmark = {{ path = {:?} }}\n",
        args.seed, index, edition, floor, args.repo
    );
    fs::write(dir.join("Cargo.toml"), manifest)
}

/// A type error at the end of a crate that must not build.
const BROKEN: &str = "\n/// Does not build: a string is not a number.\nfn broken() -> u32 {\n    \"seven\"\n}\n";

/// A file in `src/` that no module loads, with a use that never holds and
/// one that always does for every rust-version.
const ORPHAN: &str = "//! No module loads this file, so the build never reads it.\n\n\
    #[cairnmark::before(1.40)]\npub fn old() -> u32 {\n    1\n}\n\n#[cairnmark::since(1.40)]\npub fn old() -> u32 {\n    2\n}\n";

/// The child module's text: the root's names through `use super::*`, its
/// items, and a function that uses the glob whatever the items are.
fn child_text(inner: &Module) -> String {
    let mut text = String::from("use super::*;\n\npub fn touch() -> u32 {\n    unsafe { raw(1) }\n}\n");
    for item in &inner.items {
        text += &format!("\n{}\n", item);
    }
    text
}

fn main_fn(gen: &Gen, child: bool) -> String {
    let mut lines = vec!["println!(\"raw {}\", unsafe { raw(0) });".to_string()];
    if child {
        lines.push("println!(\"touch {}\", inner::touch());".to_string());
    }
    lines.extend(gen.main.iter().cloned());
    let body: Vec<String> = lines.join("\n").lines().map(|l| format!("    {}", l)).collect();
    let scope = if gen.main_gated { "#[cairnmark::scope]\n" } else { "" };
    format!("\n{}fn main() {{\n{}\n}}\n", scope, body.join("\n"))
}
