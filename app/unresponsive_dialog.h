#pragma once
// The question about a page that does not answer: a task dialog owned by the main window.
#include <windows.h>

#include "app/process_failure_policy.h"

inline constexpr const wchar_t* kUnresponsiveHeading = L"Страница не отвечает";
inline constexpr const wchar_t* kUnresponsiveText =
    L"Страница занята долгой работой, например созданием голоса. Можно подождать, пока она "
    L"закончит, или перезагрузить её: несохранённая работа на странице пропадёт.";
inline constexpr const wchar_t* kWaitButton = L"Подождать";
inline constexpr const wchar_t* kReloadButton = L"Перезагрузить";

class UnresponsiveDialog {
 public:
  UnresponsiveDialog() = default;
  UnresponsiveDialog(const UnresponsiveDialog&) = delete;
  UnresponsiveDialog& operator=(const UnresponsiveDialog&) = delete;

  // Asks, modal to owner, until the user answers or close() ends the question. Closing the
  // dialog without a choice (Esc, the caption's button, the owner going away) means waiting.
  UnresponsiveAnswer ask(HWND owner);
  // The page answered again: the dialog closes by itself, or is never shown when ask() has
  // not shown it yet. Called on the dialog's thread (from its modal loop).
  void close();

 private:
  static HRESULT CALLBACK callback(HWND dialog, UINT notification, WPARAM wParam, LPARAM lParam,
                                   LONG_PTR self);

  HWND dialog_ = nullptr;
  bool closedByPage_ = false;
};
