#pragma once
// The main window's caption. A second instance finds the first by it, and the version block
// uses it as the file description, so it is defined once, here, for C++ and for the resource
// compiler alike. The text is UTF-8; the dash is U+2014. The resource compiler reads it as a
// narrow string under code page 65001 (it garbles UTF-8 inside L"" literals), and C++ widens
// it by concatenation with an empty wide literal.
#define LUMIREK_WINDOW_TITLE_UTF8 "Lumirek — ИИ-озвучка пультов EdgeTX / OpenTX"

#ifdef __cplusplus
inline constexpr const wchar_t* kWindowTitle = L"" LUMIREK_WINDOW_TITLE_UTF8;
#endif
