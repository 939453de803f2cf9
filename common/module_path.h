#pragma once
// The running executable's path, and the module (executable or library) that holds the caller.
#include <windows.h>

#include <string>

// The full path, however long it is; empty when the system cannot tell it.
std::wstring executablePath();

// The module this code was linked into: the library itself when a library calls it, as window
// classes registered by a library need.
HINSTANCE thisModule();
