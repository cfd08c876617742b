// Windows' own API for the few places that need a descriptor's handle:
// <windows.h> without its min and max macros, and the handle of a C
// runtime descriptor. Empty elsewhere.
#pragma once

#ifdef _WIN32
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace gridsim {

// The handle of descriptor `fd`; INVALID_HANDLE_VALUE where it has none.
inline HANDLE handle_of(int fd) noexcept { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

}  // namespace gridsim
#endif
