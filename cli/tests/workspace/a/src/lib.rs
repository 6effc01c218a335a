#[cairnmark::since(1.85)]
pub fn newer() {}
