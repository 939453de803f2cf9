#pragma once
// What a path names on disk, from its attributes.
#include <string>

// A file that exists; false for a folder or a path that cannot be read.
bool isExistingFile(const std::wstring& path);
// A folder that exists; false for a file or a path that cannot be read.
bool isExistingFolder(const std::wstring& path);
