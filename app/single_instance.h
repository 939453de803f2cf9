#pragma once
// One instance per Windows logon: a second start brings the first one's window forward.

// The mutex that marks a running instance; "Local\" makes it one per logon.
inline constexpr const wchar_t* kSingleInstanceMutexName = L"Local\\LumirekDesktopSingleton";

// Restores the first instance's window if it is minimised and brings it to the foreground.
// Finds it by its exact caption, whatever its class. Without one, a first instance that serves
// the application to a browser opens it there again; otherwise nothing happens.
void raiseFirstInstanceWindow();
