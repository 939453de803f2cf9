#pragma once
// Names that Windows takes for a device rather than a file.
#include <string_view>

// The name opens a device (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9, LPT0-9, with the
// superscript digits one to three too) in any folder and with any extension: Windows looks at the
// part before the first dot, without its trailing spaces, in any letter case.
bool namesDevice(std::wstring_view name);
