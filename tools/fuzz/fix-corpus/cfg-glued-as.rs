fn main() {
    let t = cairnmark::cfg!(before(1.60))as u32 + cairnmark::cfg!(since(1.60))as u32;
    println!("{}", t);
}
