//! `use cairnmark::cfg;` whose only call fix folds to `true`, in a crate
//! with `#[cfg(test)] mod tests { use super::*; .. }`: the import is left,
//! and rustc warns "unused import".

use cairnmark::cfg;

fn new() -> bool {
    cfg!(since(1.50))
}

fn main() {
    println!("{}", new());
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn is_new() {
        assert!(new());
    }
}
