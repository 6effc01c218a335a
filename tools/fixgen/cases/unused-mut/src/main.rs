//! The only change of a `let mut` under `if cfg!(..)` that never holds:
//! fix removes the `if`, and rustc warns "variable does not need to be
//! mutable".

fn f(x: u32) -> u32 {
    let mut t = x;
    if !cairnmark::cfg!(since(1.50)) {
        t += 7;
    }
    t
}

fn main() {
    println!("{}", f(1));
}
