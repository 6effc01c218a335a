//! Uses fix leaves as written (in a `macro_rules!` body) below code it
//! removes: the list of what it left gives their lines in the file as it
//! was, not as fix wrote it.

#[cairnmark::before(1.50)]
fn a() -> u32 {
    2
}

macro_rules! twin {
    () => {
        #[cairnmark::since(1.40)]
        fn w() -> u32 {
            1
        }
    };
}

twin!();

fn main() {
    println!("{}", w());
}
