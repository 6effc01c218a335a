//! A name the root imports, used at the root by an attribute fix removes and
//! in `mod tests` through `use super::*`: fix keeps it for the tests, and
//! every normal build warns "unused import".

use cairnmark::{before, since};

#[since(1.50)]
fn a() -> u32 {
    1
}

#[before(1.50)]
fn a() -> u32 {
    2
}

fn main() {
    println!("{}", a());
}

#[cfg(test)]
mod tests {
    use super::*;

    #[since(1.70)]
    #[test]
    fn new() {
        assert_eq!(a(), 1);
    }
}
