fn f(x: u32) -> u32 {
    let mut t = x;
    if !cairnmark::cfg!(since(1.50)) {
        t += 7;
    }
    t
}

fn main() {
    println!("{}", f(1));
}
