#include "app/auto_allow_mic_handler.h"

#include <gtest/gtest.h>

#include <vector>

#include "fake_engine.h"
#include "webview/webview.h"

namespace {

TEST(AutoAllowMicHandler, QueryInterfaceAnswersIUnknownAndTheHandlerInterfaceOnly) {
  auto* handler = new AutoAllowMicHandler();
  void* object = nullptr;
  ASSERT_EQ(handler->QueryInterface(IID_IUnknown, &object), S_OK);
  EXPECT_EQ(object, static_cast<ICoreWebView2PermissionRequestedEventHandler*>(handler));
  object = nullptr;
  ASSERT_EQ(handler->QueryInterface(IID_ICoreWebView2PermissionRequestedEventHandler, &object), S_OK);
  EXPECT_EQ(object, static_cast<ICoreWebView2PermissionRequestedEventHandler*>(handler));
  // Two successful queries took two references.
  EXPECT_EQ(handler->AddRef(), 4u);

  for (const IID* other :
       {&IID_ICoreWebView2, &IID_ICoreWebView2PermissionRequestedEventArgs, &IID_IDispatch}) {
    object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(handler->QueryInterface(*other, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
  }
  EXPECT_EQ(handler->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(handler->Release(), 3u);
  EXPECT_EQ(handler->Release(), 2u);
  EXPECT_EQ(handler->Release(), 1u);
  EXPECT_EQ(handler->Release(), 0u);  // freed; the leak checker of a debug run would notice otherwise
}

TEST(AutoAllowMicHandler, CountStartsAtOneAndReturnsTheNewCount) {
  auto* handler = new AutoAllowMicHandler();
  EXPECT_EQ(handler->AddRef(), 2u);
  EXPECT_EQ(handler->AddRef(), 3u);
  EXPECT_EQ(handler->Release(), 2u);
  EXPECT_EQ(handler->Release(), 1u);
  EXPECT_EQ(handler->Release(), 0u);
}

TEST(AutoAllowMicHandler, GrantsMicrophoneClipboardAndDownloadsAndLeavesTheRest) {
  struct Case {
    const char* name;
    COREWEBVIEW2_PERMISSION_KIND kind;
    bool granted;
  };
  const Case cases[] = {
      {"microphone", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, true},
      {"clipboard read", COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, true},
      {"multiple downloads", COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS, true},
      {"unknown", COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION, false},
      {"camera", COREWEBVIEW2_PERMISSION_KIND_CAMERA, false},
      {"geolocation", COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, false},
      {"notifications", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, false},
      {"file read/write", COREWEBVIEW2_PERMISSION_KIND_FILE_READ_WRITE, false},
      {"a kind newer than this program", static_cast<COREWEBVIEW2_PERMISSION_KIND>(13), false},
  };
  auto* handler = new AutoAllowMicHandler();
  for (const Case& c : cases) {
    fake::PermissionRequest request(c.kind);
    EXPECT_EQ(handler->Invoke(nullptr, &request), S_OK) << c.name;
    EXPECT_EQ(request.state(),
              c.granted ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DEFAULT)
        << c.name;
    EXPECT_EQ(request.stateWrites(), c.granted ? 1 : 0) << c.name;
    EXPECT_EQ(request.references(), 1) << c.name << ": the borrowed arguments were not kept";
  }
  handler->Release();
}

TEST(AutoAllowMicHandler, NullArgumentsAndAFailedKindReadChangeNothing) {
  auto* handler = new AutoAllowMicHandler();
  EXPECT_EQ(handler->Invoke(nullptr, nullptr), S_OK);
  // A read that fails without writing leaves the kind unknown, which is not granted.
  fake::PermissionRequest unreadable(COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, E_FAIL);
  EXPECT_EQ(handler->Invoke(nullptr, &unreadable), S_OK);
  EXPECT_EQ(unreadable.stateWrites(), 0);
  handler->Release();
}

}  // namespace

namespace {

// Installed the way the window phase does it, on the real window and host over the fake engine.
TEST(AutoAllowMicHandler, RegisteredOnTheEngineItServesRequestsAndGoesWithTheEngine) {
  fake::Engine engine;
  {
    webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
    auto* handler = new AutoAllowMicHandler();
    ASSERT_TRUE(window.addPermissionHandler(handler).ok());
    // The engine's reference and the window's (kept to install it again on a new engine) remain.
    EXPECT_EQ(handler->Release(), 2u);

    const std::vector<ICoreWebView2PermissionRequestedEventHandler*> handlers = engine.permissionHandlers();
    ASSERT_EQ(handlers.size(), 2u);  // the layer's own first, then this one
    EXPECT_EQ(handlers[1], handler);
    fake::PermissionRequest microphone(COREWEBVIEW2_PERMISSION_KIND_MICROPHONE);
    fake::PermissionRequest camera(COREWEBVIEW2_PERMISSION_KIND_CAMERA);
    for (auto* registered : handlers) {
      registered->Invoke(nullptr, &microphone);
      registered->Invoke(nullptr, &camera);
    }
    EXPECT_EQ(microphone.state(), COREWEBVIEW2_PERMISSION_STATE_ALLOW);
    EXPECT_EQ(camera.state(), COREWEBVIEW2_PERMISSION_STATE_DEFAULT);
  }
  // Closing the engine released the handler's last reference.
  EXPECT_EQ(engine.heldHandlers(), 0);
  for (const auto& [name, count] : engine.references()) EXPECT_EQ(count, 0) << name;
}

}  // namespace
