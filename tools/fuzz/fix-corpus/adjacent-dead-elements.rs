#[cairnmark::scope]
fn v() -> Vec<u32> {
    let v = [1, #[cairnmark::before(1.60)] 2, #[cairnmark::before(1.55)] 3];
    v.to_vec()
}

#[cairnmark::scope]
struct F { a: u32, #[cairnmark::before(1.60)] b: u64, #[cairnmark::before(1.55)] c: u8 }

fn main() {
    let f = F { a: 4 };
    println!("{:?} {}", v(), f.a);
}
