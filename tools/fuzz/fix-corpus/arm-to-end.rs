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
