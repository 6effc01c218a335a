fn f(n: u32) -> u32 {
    match n {
        0 if cairnmark::cfg!(since(1.60)) => 10,
        0 => 20,
        _ => 30,
    }
}

fn main() {
    println!("{:?}", (0..2).map(f).collect::<Vec<_>>());
}
