#pragma once

#include <windows.h>

#include "handle.hpp"

namespace quorvel::platform {

// Owners of the Win32 handles we keep. Window classes are kept by their atom, which names them.
using KernelHandle = Handle<HANDLE, CloseHandle>;
using WindowHandle = Handle<HWND, DestroyWindow>;
using IconHandle = Handle<HICON, DestroyIcon>;
using BitmapHandle = Handle<HBITMAP, DeleteObject>;
inline void unregister_window_class(ATOM atom) { UnregisterClassW(MAKEINTATOM(atom), GetModuleHandleW(nullptr)); }
using WindowClass = Handle<ATOM, unregister_window_class>;
inline void release_screen_dc(HDC dc) { ReleaseDC(nullptr, dc); }
using ScreenDc = Handle<HDC, release_screen_dc>;

}  // namespace quorvel::platform
