#[cairnmark::scope]
fn f(n: u32) -> u32 {
    match n {
        #[cairnmark::before(1.60)]
        0 => n + 9,
        #[cairnmark::since(1.60)]
        0 => unsafe { raw(1) }
        1 if cairnmark::cfg!(before(1.55)) => 2,
        _ => 3,
    }
}

#[cairnmark::scope]
fn g(n: u32) -> u32 {
    match n {
        0 => loop {
            if n < 10 {
                break 1;
            }
        }
        #[cairnmark::not(nightly)]
        1 if cairnmark::cfg!(before(1.55)) => 2,
        _ => 3,
    }
}

unsafe fn raw(x: u32) -> u32 {
    x
}

fn main() {
    println!("{:?}", (0..3).map(f).collect::<Vec<_>>());
    println!("{:?}", (0..3).map(g).collect::<Vec<_>>());
}
