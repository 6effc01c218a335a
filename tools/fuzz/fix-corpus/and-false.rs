fn main() {
    let b = cairnmark::cfg!(nightly) && cairnmark::cfg!(before(1.60));
    println!("{}", b);
}
