fn one(a: u32) -> u32 {
    a + 1
}

#[cairnmark::scope]
fn call() -> u32 {
    #[cairnmark::since(1.60)]
    let r = one(1);
    #[cairnmark::before(1.60)]
    let r = one(2);
    r
}

fn main() {
    println!("{}", call());
}
