//! Two dead elements side by side at the end of an array: fix removes one,
//! and a second run the other.

#[cairnmark::scope]
fn v() -> Vec<u32> {
    let v = [1, #[cairnmark::before(1.60)] 2, #[cairnmark::before(1.55)] 3];
    v.to_vec()
}

fn main() {
    println!("{:?}", v());
}
