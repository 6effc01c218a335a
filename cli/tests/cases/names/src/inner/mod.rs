use crate::util::reexported;

#[reexported::since(1.40)]
pub fn through_use() {}

#[crate::util::reexported::nightly(2019-01-01)]
pub fn through_crate_path() {}

#[super::util::from(1.50)]
pub fn through_super() {}

mod deeper {
    #[self::super::super::util::from(1.55)]
    pub fn through_self() {}
}
