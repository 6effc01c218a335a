fn f(n: u32) -> u32 {
    match n {
        0 if cairnmark::cfg!(before(1.40)) => 1,
        _ => n + 1,
    }
}

fn main() {
    println!("{:?}", (0..2).map(f).collect::<Vec<_>>());
}
