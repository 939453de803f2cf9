#pragma once
// Preparing what the page sends for a file: its content in base64 and its name.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Standard base64 alphabet; every other byte is skipped, and "=" ends the input. Never fails.
std::vector<std::uint8_t> base64Decode(std::string_view text);

// One safe path component: \ / : * ? " < > | become "_"; trailing dots and spaces are dropped
// (Windows would drop them itself); a name left empty becomes "sound.wav"; a name that Windows
// would take for a device gets a leading "_".
std::wstring sanitizeFileName(std::wstring_view name);
