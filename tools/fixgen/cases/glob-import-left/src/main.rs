//! `use cairnmark::*;` used only by selector attributes that fix removes:
//! the glob is left, and rustc warns "unused import".

use cairnmark::*;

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
