#[cairnmark::scope]
fn block(n: u32) -> u32 {
    match n {
        0 => 1,
        #[cairnmark::before(1.60)]
        1 => {
            9
        }
        #[cairnmark::since(1.60)]
        1 => 2,
        _ => 3,
    }
}

fn main() {
    println!("{:?}", (0..3).map(block).collect::<Vec<_>>());
}
