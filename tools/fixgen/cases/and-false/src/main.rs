//! `x && cfg!(..)` whose call never holds, where x is another call: fix
//! writes `x && false`, which clippy denies (`overly_complex_bool_expr`).

fn main() {
    let b = cairnmark::cfg!(nightly) && cairnmark::cfg!(before(1.60));
    println!("{}", b);
}
