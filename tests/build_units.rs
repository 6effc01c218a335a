//! The build script's translation units (`build/units.rs`) against the core's
//! modules: each `.cpp` file of `src/` in exactly one unit of each list, and
//! no unit naming a file that is not there. A module left out would leave
//! the macro library with undefined symbols; one named twice, with symbols
//! defined twice.

#[path = "../build/units.rs"]
mod units;

use std::path::PathBuf;

/// The `.cpp` files of `src/` (the core alone: the text host and the tool live elsewhere), sorted.
fn modules() -> Vec<String> {
    let src = PathBuf::from(env!("CARGO_MANIFEST_DIR")).join("src");
    let mut names: Vec<String> = std::fs::read_dir(&src)
        .expect("src/ is readable")
        .map(|entry| entry.expect("an entry of src/").file_name().to_string_lossy().into_owned())
        .filter(|name| name.ends_with(".cpp"))
        .collect();
    names.sort();
    names
}

#[test]
fn each_list_of_units_holds_every_module_once() {
    let modules = modules();
    assert!(modules.len() > 10, "src/ has only {:?}", modules);
    let mut wrong = Vec::new();
    for (name, units) in &[("FOUR_UNITS", units::FOUR_UNITS), ("TWO_UNITS", units::TWO_UNITS)] {
        for module in &modules {
            let count = units.iter().flat_map(|unit| unit.iter()).filter(|listed| *listed == module).count();
            if count != 1 {
                wrong.push(format!("{}: src/{} is in {} units", name, module, count));
            }
        }
        for listed in units.iter().flat_map(|unit| unit.iter()) {
            if !modules.iter().any(|module| module == listed) {
                wrong.push(format!("{}: {} is not a module in src/", name, listed));
            }
        }
    }
    assert!(wrong.is_empty(), "{}", wrong.join("\n"));
}
