#[cairnmark::since(1.70)]
pub fn newer() {}

// Under cfg_attr: it selects the item wherever `unix` holds.
#[cfg_attr(unix, cairnmark::since(1.80))]
pub fn newest() {}
