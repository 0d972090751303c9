#pragma once

// Windows' handle types by name, for headers that must not include <windows.h>: the same
// declarations <windef.h> makes.
struct HWND__;
struct HINSTANCE__;
struct HFONT__;
using WindowHandle = HWND__*;
using InstanceHandle = HINSTANCE__*;
using FontHandle = HFONT__*;
