// The macro entry points (the ten, then `scope`), as the compiler host calls them.
//
// Each takes the streams the host passes and returns the macro's whole
// output; an error is rendered as a compile_error invocation, so nothing here
// fails. The bridge (abi.h) dispatches to these by macro number.
#pragma once

#include "proc_macro.hpp"

namespace cairnmark::lib {

TokenStream stable(TokenStream args, TokenStream item);
TokenStream beta(TokenStream args, TokenStream item);
TokenStream nightly(TokenStream args, TokenStream item);
TokenStream since(TokenStream args, TokenStream item);
TokenStream before(TokenStream args, TokenStream item);
TokenStream not_(TokenStream args, TokenStream item);  // `not` is a C++ keyword
TokenStream any(TokenStream args, TokenStream item);
TokenStream all(TokenStream args, TokenStream item);
TokenStream attr(TokenStream args, TokenStream item);
TokenStream cfg(TokenStream input);
TokenStream scope(TokenStream args, TokenStream item);

}  // namespace cairnmark::lib
