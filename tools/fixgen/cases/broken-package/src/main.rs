//! A package that does not build (a type error in `broken`): fix edits it
//! anyway, says "fixed" and exits 0, where `cargo fix` refuses.

#[cairnmark::since(1.50)]
fn a() -> u32 {
    1
}

#[cairnmark::before(1.50)]
fn a() -> u32 {
    2
}

fn broken() -> u32 {
    "seven"
}

fn main() {
    println!("{} {}", a(), broken());
}
