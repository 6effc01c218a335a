fn main() {
    let _ = cairnmark::cfg!(since[1.34]);
    let _ = cairnmark::cfg!(any{stable});
    let _ = cairnmark::cfg!(not);
}
