//! The README and the API docs' front page state the selector semantics in
//! the same words: the selectors table and the note on a nightly's date that
//! follows it. Each is the first thing a user reads in its place, so a change
//! to one that misses the other would leave users two different answers.

use std::fs;
use std::path::Path;

/// The table that starts at the `| Selector | Holds on |` line and the
/// paragraph after it, from lines already stripped of any comment prefix.
fn selector_semantics(lines: &[String], source: &str) -> Vec<String> {
    let start = lines
        .iter()
        .position(|line| line.starts_with("| Selector | Holds on |"))
        .unwrap_or_else(|| panic!("{}: no selectors table", source));
    let mut taken = Vec::new();
    let mut blank_lines = 0;
    for line in &lines[start..] {
        if line.is_empty() {
            blank_lines += 1;
            if blank_lines == 2 {
                break;
            }
        }
        taken.push(line.clone());
    }
    assert_eq!(blank_lines, 2, "{}: the table and its note run to the end", source);
    taken
}

fn read(path: &str) -> String {
    let root = Path::new(env!("CARGO_MANIFEST_DIR"));
    fs::read_to_string(root.join(path)).unwrap_or_else(|error| panic!("{}: {}", path, error))
}

#[test]
fn readme_and_crate_docs_state_the_selectors_alike() {
    let readme: Vec<String> = read("README.md").lines().map(String::from).collect();
    // The crate docs: the `//!` lines at the top of lib.rs, without the prefix.
    let crate_docs: Vec<String> = read("src/lib.rs")
        .lines()
        .take_while(|line| line.starts_with("//!"))
        .map(|line| line.trim_start_matches("//!").trim_start_matches(' ').to_string())
        .collect();
    let in_readme = selector_semantics(&readme, "README.md");
    let in_docs = selector_semantics(&crate_docs, "src/lib.rs");
    assert!(in_readme.len() > 10, "the README's table lost its rows: {:?}", in_readme);
    for (row, (a, b)) in in_readme.iter().zip(&in_docs).enumerate() {
        assert_eq!(a, b, "line {} of the selector semantics differs", row + 1);
    }
    assert_eq!(in_readme.len(), in_docs.len(), "README.md: {:?}\nsrc/lib.rs: {:?}", in_readme, in_docs);
}
