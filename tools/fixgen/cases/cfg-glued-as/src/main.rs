//! `cfg!(..)as u32` written without a space: the answer must stay a token
//! of its own (`false as u32`, not `falseas u32`).

fn main() {
    let t = cairnmark::cfg!(before(1.60))as u32 + cairnmark::cfg!(since(1.60))as u32;
    println!("{}", t);
}
