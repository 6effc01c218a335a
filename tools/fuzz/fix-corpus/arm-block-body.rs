#[cairnmark::scope]
fn unsafe_block(n: u32) -> u32 {
    match n {
        #[cairnmark::before(1.60)]
        0 => unsafe { raw(9) }
        #[cairnmark::since(1.60)]
        0 => 1,
        _ => 3,
    }
}

#[cairnmark::scope]
fn if_else(n: u32) -> u32 {
    match n {
        #[cairnmark::before(1.60)]
        0 => if n > 2 { 9 } else { 8 }
        1 => 2,
        _ => 3,
    }
}

#[cairnmark::scope]
fn inner_match(n: u32) -> u32 {
    match n {
        #[cairnmark::before(1.60)]
        0 => match n {
            0 => 9,
            _ => 8,
        }
        1 => 2,
        _ => 3,
    }
}

#[cairnmark::scope]
fn loop_break(n: u32) -> u32 {
    match n {
        #[cairnmark::before(1.60)]
        0 => loop {
            if n < 10 {
                break 9;
            }
        }
        1 => 2,
        _ => 3,
    }
}

unsafe fn raw(x: u32) -> u32 {
    x
}

fn main() {
    for f in [unsafe_block, if_else, inner_match, loop_break].iter() {
        println!("{:?}", (0..3).map(f).collect::<Vec<_>>());
    }
}
