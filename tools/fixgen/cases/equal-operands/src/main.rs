//! A selector simplified to the text of its neighbour's: `cfg!(nightly) ||
//! cfg!(nightly)`, which clippy denies (`eq_op`).

fn main() {
    let c = cairnmark::cfg!(all(nightly, since(1.50))) || cairnmark::cfg!(nightly);
    println!("{}", c);
}
