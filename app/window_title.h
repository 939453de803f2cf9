#pragma once
// The main window's caption, as a wide string. A second instance finds the first by it.
#include "product_identity.h"

inline constexpr const wchar_t* kWindowTitle = L"" LUMIREK_WINDOW_TITLE_UTF8;
