#include "app/window_phase.h"

#include <dwmapi.h>

#include <memory>
#include <vector>

#include "app/addresses.h"
#include "app/auto_allow_mic_handler.h"
#include "app/cloud_mirrors.h"
#include "app/offline_page.h"
#include "app/remembered_server.h"
#include "app/trusted_documents.h"
#include "app/window_placement.h"
#include "app/window_title.h"
#include "bridge/drives.h"
#include "bridge/json_text.h"
#include "bridge/save_dialog.h"
#include "bridge/shell_actions.h"
#include "bridge/sound_writer.h"
#include "common/text.h"
#include "resources/resource_ids.h"
#include "webview/com_ptr.h"
#include "webview/webview.h"

namespace {

constexpr int kWindowWidth = 1320;
constexpr int kWindowHeight = 860;
constexpr int kMinimumWidth = 420;
constexpr int kMinimumHeight = 620;
constexpr DWORD kImmersiveDarkMode = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE
constexpr DWORD kCaptionColour = 35;      // DWMWA_CAPTION_COLOR
constexpr COLORREF kCaptionBackground = 0x00160D09;  // #090D16, the start page's background

// An icon from LoadImageW, destroyed after the window that shows it.
class LoadedIcon {
 public:
  LoadedIcon() = default;
  ~LoadedIcon() {
    if (icon_) DestroyIcon(icon_);
  }
  LoadedIcon(const LoadedIcon&) = delete;
  LoadedIcon& operator=(const LoadedIcon&) = delete;
  void reset(HICON icon) { icon_ = icon; }
  HICON get() const { return icon_; }

 private:
  HICON icon_ = nullptr;
};

struct WindowIcons {
  LoadedIcon big;
  LoadedIcon small;
};

// LoadImageW for the exact size; LoadIconW's shared icon at the system's size when that fails.
HICON loadIcon(HINSTANCE instance, int size, LoadedIcon& owned) {
  owned.reset(static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(IDI_LUMIREK), IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
  return owned.get() ? owned.get() : LoadIconW(instance, MAKEINTRESOURCEW(IDI_LUMIREK));
}

void setIcons(HWND window, HINSTANCE instance, WindowIcons& icons) {
  const HICON big = loadIcon(instance, 256, icons.big);
  const HICON small = loadIcon(instance, 32, icons.small);
  if (big) SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  if (small) SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

// A system that does not know an attribute keeps its default caption.
void setDarkCaption(HWND window) {
  const BOOL dark = TRUE;
  DwmSetWindowAttribute(window, kImmersiveDarkMode, &dark, sizeof dark);
  const COLORREF colour = kCaptionBackground;
  DwmSetWindowAttribute(window, kCaptionColour, &colour, sizeof colour);
}

// The process is per-monitor DPI aware by now, so these are physical pixels; this outer size
// replaces the DPI-scaled one.
void centreOnPrimaryScreen(HWND window) {
  const WindowRect rect = centredWindowRect(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  SetWindowPos(window, nullptr, rect.x, rect.y, rect.width, rect.height, SWP_NOZORDER);
}

// The engine keeps its own reference to the handler; ours goes at the end of the scope.
void installMicrophoneHandler(const webview::Window& window, AutoAllowMicHandler::DocumentFilter trusted) {
  const auto controller = window.browserController();
  if (!controller.ok() || !controller.value()) return;
  webview::ComPtr<ICoreWebView2> core;
  if (FAILED(controller.value()->get_CoreWebView2(core.put())) || !core) return;
  webview::ComPtr<AutoAllowMicHandler> handler;
  handler.attach(new AutoAllowMicHandler(std::move(trusted)));
  EventRegistrationToken token{};
  core->add_PermissionRequested(handler.get(), &token);
}

// The start page's own function: keeps the server that the user connected to by hand. Only the
// start page may change it, since the chosen server is trusted like the mirrors.
std::string lumWinRememberServer(const std::wstring& profileFolder, TrustedDocuments& trusted,
                                 const std::string& arguments, const std::string& sender) {
  if (!trusted.isStartPage(sender))
    return "{\"ok\":false,\"error\":\"Адрес сервера запоминает только стартовая страница\"}";
  const std::vector<std::string> list = parseStringArgs(arguments);
  if (list.empty()) return "{\"ok\":false,\"error\":\"Недостаточно аргументов\"}";
  const std::string address = rememberedServerAddress(list[0]);
  if (address.empty()) return "{\"ok\":false,\"error\":\"Неверный адрес сервера\"}";
  // The user chose it: trusted from now on, even when it cannot be kept for the next start.
  trusted.setChosenServer(address);
  if (!rememberServer(profileFolder, address))
    return "{\"ok\":false,\"error\":\"Не удалось запомнить адрес сервера\"}";
  return "{\"ok\":true}";
}

}  // namespace

void runWindowPhase(HINSTANCE instance, std::uint16_t serverPort, webview::EnvironmentFactory engine) {
  WindowIcons icons;  // declared first, so they outlive the window
  webview::Window window(false, nullptr, std::move(engine));
  window.setTitle(wideToUtf8(kWindowTitle));
  window.setSize(kWindowWidth, kWindowHeight);
  window.setMinSize(kMinimumWidth, kMinimumHeight);

  HWND native = nullptr;
  if (const auto handle = window.nativeWindow(); handle.ok()) {
    native = handle.value();
    setIcons(native, instance, icons);
    setDarkCaption(native);
    centreOnPrimaryScreen(native);
  }

  // Only our own documents get the native functions and the granted permissions; a page that a
  // link or a redirect brought into the window does not.
  const bool startPageShown = serverPort == 0;
  const auto trusted = std::make_shared<TrustedDocuments>(serverPort, kCloudMirrorOrigins, startPageShown);
  const std::wstring profileFolder = window.userDataFolder();
  const std::string rememberedServer = startPageShown ? readRememberedServer(profileFolder) : std::string();
  trusted->setChosenServer(rememberedServer);
  const auto isTrusted = [trusted](const std::string& address) { return trusted->trusts(address); };
  window.setTrustedDocuments(isTrusted);

  installMicrophoneHandler(window, isTrusted);
  window.addInitScript(std::string(kInitScript));
  window.bind("lumWinGetDrives", lumWinGetDrives);
  window.bind("lumWinWriteSound", lumWinWriteSound);
  window.bind("lumWinSaveFile", [native](const std::string& arguments) { return lumWinSaveFile(native, arguments); });
  window.bind("lumWinOpenExternal", lumWinOpenExternal);
  window.bind("lumWinOpenSoundsFolder", lumWinOpenSoundsFolder);

  if (!startPageShown) {
    window.navigate(localApplicationAddress(serverPort));
  } else {
    window.bind("lumWinRememberServer", [profileFolder, trusted](const std::string& arguments,
                                                                 const std::string& sender) {
      return lumWinRememberServer(profileFolder, *trusted, arguments, sender);
    });
    window.setHtml(offlineStartPage(kCloudMirrorOrigins, rememberedServer));
  }
  window.run();
}
