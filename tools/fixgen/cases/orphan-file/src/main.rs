//! The crate's one module; `src/orphan.rs` is loaded by none, so the build
//! never reads it, yet fix edits it.

fn main() {
    println!("{}", 1);
}
