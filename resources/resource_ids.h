#pragma once
// The icon group that the window loads for its big and small icons.
#define IDI_LUMIREK 101
