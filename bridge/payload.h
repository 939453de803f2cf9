#pragma once
// Preparing what the page sends for a file: its content in base64 and its name.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Standard base64 alphabet; every other byte is skipped, and "=" ends the input. Never fails.
std::vector<std::uint8_t> base64Decode(std::string_view text);

// One safe path component: \ / : * ? " < > | become "_"; an empty name, or one of dots and
// spaces only, becomes "sound.wav".
std::wstring sanitizeFileName(std::wstring_view name);
