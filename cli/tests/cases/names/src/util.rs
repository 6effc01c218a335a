// Re-exports: the crate under another name, and one macro.
pub use ::cm as reexported;
pub use cm::since as from;
