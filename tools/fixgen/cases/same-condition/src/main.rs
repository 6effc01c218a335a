//! A selector simplified to the text of the `else if` after it:
//! `if cfg!(stable) { .. } else if cfg!(stable) { .. }`, which clippy denies
//! (`ifs_same_cond`), a lint fix's planner does not foresee.

#[cairnmark::before(1.60)]
fn old() {}

fn main() {
    let mut t = 0;
    if cairnmark::cfg!(all(stable, since(1.60))) {
        t += 32;
    } else if cairnmark::cfg!(stable) {
        t += 64;
    }
    println!("{}", t);
}
