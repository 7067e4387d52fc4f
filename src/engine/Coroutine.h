#pragma once
// <coroutine>, also where the standard library still ships it as <experimental/coroutine>
// (libc++ 13 of the WebAssembly toolchain): the names the routines use, in std.

#if defined(__EMSCRIPTEN__) && !__has_include(<coroutine>)
#include <experimental/coroutine>
namespace std {
using std::experimental::coroutine_handle;
using std::experimental::coroutine_traits;
using std::experimental::noop_coroutine;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
} // namespace std
#else
#include <coroutine>
#endif
