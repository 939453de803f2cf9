#pragma once
// The colour the engine shows where a document paints no background of its own. The window's
// own colour (dark, say) holds from the start until the first document of a navigation
// arrives, so that the window never flashes white while the engine starts; from then on a page
// without a background shows on white, as in a browser. The program's own text documents keep
// the window's colour: they paint it themselves, and the engine may show the empty document
// before their text.
#include <windows.h>

#include <optional>

namespace webview {

inline constexpr COLORREF kBrowserBackground = RGB(0xFF, 0xFF, 0xFF);

class PageBackground {
 public:
  explicit PageBackground(std::optional<COLORREF> windowColour) : windowColour_(windowColour) {}
  // What the engine paints before its first document: the window's colour, when there is one.
  std::optional<COLORREF> engineCreated();
  // The colour to give the engine, when it changes. A text document of the program's is about
  // to be shown.
  std::optional<COLORREF> textDocumentComing();
  // The engine's ContentLoading: a new top-level document arrived.
  std::optional<COLORREF> documentArrived();

 private:
  std::optional<COLORREF> show(COLORREF colour);

  std::optional<COLORREF> windowColour_;
  std::optional<COLORREF> shown_;
  bool textComing_ = false;
};

}  // namespace webview
