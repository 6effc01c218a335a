//! Attribute macros that return their item unchanged and a `cfg!` that
//! returns `true`: what the benchmark compares cairnmark against.

extern crate proc_macro;

use proc_macro::{Ident, Span, TokenStream, TokenTree};

#[proc_macro_attribute]
pub fn since(_args: TokenStream, item: TokenStream) -> TokenStream {
    item
}

#[proc_macro_attribute]
pub fn scope(_args: TokenStream, item: TokenStream) -> TokenStream {
    item
}

#[proc_macro]
pub fn cfg(_input: TokenStream) -> TokenStream {
    TokenTree::Ident(Ident::new("true", Span::call_site())).into()
}
