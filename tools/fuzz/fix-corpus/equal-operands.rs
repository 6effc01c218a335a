fn main() {
    let c = cairnmark::cfg!(all(nightly, since(1.50))) || cairnmark::cfg!(nightly);
    println!("{}", c);
}
