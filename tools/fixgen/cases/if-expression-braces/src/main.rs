//! An `if cfg!(..)` that gives a constant its value, folded: `{ 3 }` as a
//! constant's value is rustc's `unused_braces` warning.

const LANES: usize = if cairnmark::cfg!(before(1.60)) { 2 } else { 3 };

fn main() {
    println!("{}", LANES);
}
