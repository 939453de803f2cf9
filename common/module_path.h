#pragma once
// The path of the running executable.
#include <string>

// The full path, however long it is; empty when the system cannot tell it.
std::wstring executablePath();
