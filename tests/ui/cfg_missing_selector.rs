fn main() {
    let _ = cairnmark::cfg!();
    let _ = cairnmark::cfg!(Stable);
    let _ = cairnmark::cfg!(1.34);
    let _ = cairnmark::cfg!(any(stable,,beta));
    let _ = cairnmark::cfg!(not());
}
