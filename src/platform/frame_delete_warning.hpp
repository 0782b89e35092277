#pragma once
// For a source file whose coroutines g++ 12 inlines together with Asio's frame
// allocator: it then pairs aligned_alloc with the frame's own operator delete
// and warns wrongly (-Wmismatched-new-delete). The pragma holds from the
// include to the end of the including file.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
