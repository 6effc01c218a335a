const LANES: usize = if cairnmark::cfg!(before(1.60)) { 2 } else { 3 };

fn main() {
    println!("{}", LANES);
}
