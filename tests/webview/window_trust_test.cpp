// Which documents get the native functions and the granted permissions.
// The real window and engine host, on the fake engine, under Wine with a real display.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_engine.h"
#include "webview/webview.h"
#include "window_test_support.h"

namespace {

// The handler is called directly, as the engine would call it, and no trust filter is set, so the
// permission kind is the only thing that varies.
TEST(WindowOnFakeEngine, OwnPermissionHandlerGrantsClipboardReadingOnly) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  // This must stop the test on failure, because the next line reads element 0.
  ASSERT_EQ(engine.permissionHandlers().size(), 1u);
  ICoreWebView2PermissionRequestedEventHandler* handler = engine.permissionHandlers()[0];
  for (int kind = 0; kind <= 13; ++kind) {
    // Each kind gets a fresh request, so a state written for one cannot pass for the answer to the
    // next.
    fake::PermissionRequest request(static_cast<COREWEBVIEW2_PERMISSION_KIND>(kind));
    EXPECT_EQ(handler->Invoke(nullptr, &request), S_OK);
    EXPECT_EQ(request.state(), kind == COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ
                                   ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                   : COREWEBVIEW2_PERMISSION_STATE_DEFAULT)
        << "kind " << kind;
  }
}

// Follows calls through both checks of the queue: the sender must be trusted before a handler
// runs, and the document shown must be trusted before its answer is posted.
TEST(WindowOnFakeEngine, CallsFromDocumentsTheFilterRefusesAreRejectedAndNeverRun) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  // Filled by the handler itself, so it records which calls really ran, not merely which were
  // answered.
  std::vector<std::string> senders;
  ASSERT_TRUE(window
                  .bind("write",
                        [&](const std::string&, const std::string& sender) {
                          senders.push_back(sender);
                          return std::string("{\"ok\":true}");
                        })
                  .ok());
  window.setTrustedDocuments(
      [](const std::string& address) { return address.starts_with("https://ours.example/"); });
  // Needed although the calls below name their sender: a result is posted only while the document
  // shown is trusted as well.
  ASSERT_TRUE(window.navigate("https://ours.example/app?x=1").ok());

  const int ours = engine.callBinding("write", "[]", "https://ours.example/app?x=1");
  // The trusted host appears in this address, but only in its path, so a filter that searched the
  // whole text would be fooled.
  const int stranger = engine.callBinding("write", "[\"E:\\\\\"]", "https://evil.example/ours.example/");
  // Trust is checked before the name is looked up. A stranger therefore gets the same refusal for
  // a name that is not bound, whereas a trusted caller's promise would stay pending.
  const int unbound = engine.callBinding("unbound", "[]", "https://evil.example/");
  EXPECT_EQ(engine.waitForReply(ours), "{\"ok\":true}");
  EXPECT_EQ(engine.waitForReply(stranger), std::nullopt);
  EXPECT_EQ(engine.rejection(stranger), "write is not available to this document");
  // Calls are deferred, so the wait comes first; the rejection can be read only after the queue
  // has run the call.
  engine.waitForReply(unbound);
  EXPECT_EQ(engine.rejection(unbound), "unbound is not available to this document");

  // Without a sender of its own, a call comes from the document shown.
  ASSERT_TRUE(window.navigate("https://ours.example/second.html").ok());
  EXPECT_EQ(engine.waitForReply(engine.callBinding("write", "[]")), "{\"ok\":true}");
  ASSERT_TRUE(window.navigate("https://evil.example/").ok());
  const int afterRedirect = engine.callBinding("write", "[]");
  engine.waitForReply(afterRedirect);
  EXPECT_TRUE(engine.rejection(afterRedirect));
  // Two of the five calls reached the handler, in this order; the three from evil.example left no
  // entry.
  EXPECT_EQ(senders,
            (std::vector<std::string>{"https://ours.example/app?x=1", "https://ours.example/second.html"}));
}

// The sender is trusted when the call starts, but its handler moves the window to another site, so
// the second check, made on delivery, has to stop the result.
TEST(WindowOnFakeEngine, AnAnswerIsNotPostedToAStrangersDocumentShownMeanwhile) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  window.setTrustedDocuments(
      [](const std::string& address) { return address.starts_with("https://ours.example/"); });
  ASSERT_TRUE(window.navigate("https://ours.example/app").ok());
  ASSERT_TRUE(window
                  .bind("save",
                        [&](const std::string&) {
                          // While the Save dialog is open, a link takes the page to another site.
                          EXPECT_TRUE(window.navigate("https://evil.example/").ok());
                          return std::string("{\"ok\":true,\"path\":\"C:\\\\Users\\\\me\\\\voice.wav\"}");
                        })
                  .ok());
  // Bound so that the refusal below can only come from the sender's address, and so that the last
  // call has something to answer.
  ASSERT_TRUE(window.bind("drives", [](const std::string&) { return std::string("[]"); }).ok());

  const int save = engine.callBinding("save", "[]");
  // Answered in order: once the stranger's own call is refused, the save has been answered.
  const int stranger = engine.callBinding("drives", "[]", "https://evil.example/");
  engine.waitForReply(stranger);
  EXPECT_EQ(engine.rejection(stranger), "drives is not available to this document");
  // The result is dropped without a word. A rejection would also be posted to the document shown,
  // which is now the stranger's, so neither may appear.
  EXPECT_EQ(engine.reply(save), std::nullopt);
  EXPECT_EQ(engine.rejection(save), std::nullopt);

  // Dropping one answer must not silence the queue: once a trusted document is shown again, calls
  // are answered as before.
  ASSERT_TRUE(window.navigate("https://ours.example/app").ok());
  EXPECT_EQ(engine.waitForReply(engine.callBinding("drives", "[]")), "[]");
}

// Both requests ask for the same kind, so only the address can make their outcomes differ.
TEST(WindowOnFakeEngine, OwnClipboardGrantGoesToTrustedDocumentsOnly) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  window.setTrustedDocuments([](const std::string& address) { return address == "https://ours.example/"; });
  ICoreWebView2PermissionRequestedEventHandler* handler = engine.permissionHandlers().at(0);
  fake::PermissionRequest ours(COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, L"https://ours.example/");
  fake::PermissionRequest stranger(COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, L"https://evil.example/");
  EXPECT_EQ(handler->Invoke(nullptr, &ours), S_OK);
  EXPECT_EQ(handler->Invoke(nullptr, &stranger), S_OK);
  EXPECT_EQ(ours.state(), COREWEBVIEW2_PERMISSION_STATE_ALLOW);
  EXPECT_EQ(stranger.state(), COREWEBVIEW2_PERMISSION_STATE_DEFAULT);
  // The state alone would read the same if the handler had written DEFAULT; zero writes shows that
  // it left the request untouched.
  EXPECT_EQ(stranger.stateWrites(), 0) << "the engine asks the user";
}

// A document of no web origin can be made by any page (a popup sends its opener to about:blank
// and writes into it), so no filter's word grants it anything.
TEST(WindowOnFakeEngine, NoGrantToADocumentWithoutAWebOrigin) {
  fake::Engine engine;
  webview::Window window(webview::DevTools::Off, nullptr, engine.factory());
  // This filter accepts everything, so a missing grant below cannot be its doing.
  window.setTrustedDocuments([](const std::string&) { return true; });
  ICoreWebView2PermissionRequestedEventHandler* handler = engine.permissionHandlers().at(0);
  for (const wchar_t* address :
       {L"about:blank", L"about:srcdoc", L"data:text/html,x", L"file:///C:/a.html"}) {
    fake::PermissionRequest request(COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, address);
    EXPECT_EQ(handler->Invoke(nullptr, &request), S_OK);
    // Granting would take a write, so a count of zero rules out ALLOW as well.
    EXPECT_EQ(request.stateWrites(), 0) << testing::PrintToString(std::wstring(address));
  }
}

}  // namespace
