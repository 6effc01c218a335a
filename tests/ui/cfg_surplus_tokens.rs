fn main() {
    let _ = cairnmark::cfg!(stable beta);
    let _ = cairnmark::cfg!(any(stable beta));
    let _ = cairnmark::cfg!(not(stable, beta));
    let _ = cairnmark::cfg!(since(1.34 2));
    let _ = cairnmark::cfg!(since(1.34,,));
    let _ = cairnmark::cfg!(beta(1.34));
}
