#pragma once
// The question when the window is closed while a voice pack goes onto the card.
#include <windows.h>

inline constexpr const wchar_t* kInstallRunningHeading = L"Пак ещё записывается на карту";
inline constexpr const wchar_t* kInstallRunningText =
    L"Если закрыть Lumirek сейчас, запись прервётся, и карта останется такой, какой была до неё: "
    L"добавленные файлы будут удалены, заменённые — возвращены.";
inline constexpr const wchar_t* kStopAndCloseButton = L"Прервать и закрыть";
inline constexpr const wchar_t* kKeepWritingButton = L"Продолжить запись";

// Asks, modal to owner; true when the user chose to stop the install and close. Closing the
// question without a choice, or a question that cannot be shown, keeps the install going.
bool userStopsInstallToClose(HWND owner);
