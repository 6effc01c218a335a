//! A dead arm (by its attribute) that has a guard: fix removes it, every
//! arm after it to the end of the match, and the comma before it, with or
//! without a comma after the last arm.

#[cairnmark::scope]
fn f(n: u32) -> u32 {
    match n {
        0 => 1,
        #[cairnmark::before(1.60)]
        1 if n < 100 => 2,
        2 => 3,
        _ => n + 4,
    }
}

fn main() {
    println!("{:?}", (0..4).map(f).collect::<Vec<_>>());
}
