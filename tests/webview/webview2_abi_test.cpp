// Every method that the host calls on the runtime, or that the runtime calls on the host, must
// sit at the slot of the runtime's table; the fake engine shares our declarations and so could
// not notice a method out of place.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "webview/webview2.h"

namespace {

// g++ (Itanium ABI) represents a pointer to a virtual member function as one plus the
// method's byte offset in the table, followed by a this-adjustment.
template <class Member>
std::size_t slotOf(Member member) {
  struct Representation {
    std::uintptr_t pointer;
    std::ptrdiff_t adjustment;
  };
  static_assert(sizeof(Member) == sizeof(Representation));
  Representation representation;
  std::memcpy(&representation, &member, sizeof representation);
  EXPECT_EQ(representation.pointer % sizeof(void*), 1u) << "not a virtual method";
  return (representation.pointer - 1) / sizeof(void*);
}

struct Slot {
  const char* method;
  std::size_t actual;
  std::size_t expected;
};

TEST(WebView2Abi, MethodsSitAtTheRuntimesSlots) {
  const Slot slots[] = {
      {"IUnknown::AddRef", slotOf(&IUnknown::AddRef), 1},
      {"IUnknown::Release", slotOf(&IUnknown::Release), 2},
      {"Environment::CreateCoreWebView2Controller",
       slotOf(&ICoreWebView2Environment::CreateCoreWebView2Controller), 3},
      {"Environment::remove_NewBrowserVersionAvailable",
       slotOf(&ICoreWebView2Environment::remove_NewBrowserVersionAvailable), 7},
      {"EnvironmentCompleted::Invoke",
       slotOf(&ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler::Invoke), 3},
      {"ControllerCompleted::Invoke",
       slotOf(&ICoreWebView2CreateCoreWebView2ControllerCompletedHandler::Invoke), 3},
      {"Controller::put_IsVisible", slotOf(&ICoreWebView2Controller::put_IsVisible), 4},
      {"Controller::put_Bounds", slotOf(&ICoreWebView2Controller::put_Bounds), 6},
      {"Controller::MoveFocus", slotOf(&ICoreWebView2Controller::MoveFocus), 12},
      {"Controller::add_AcceleratorKeyPressed", slotOf(&ICoreWebView2Controller::add_AcceleratorKeyPressed),
       19},
      {"Controller::remove_AcceleratorKeyPressed",
       slotOf(&ICoreWebView2Controller::remove_AcceleratorKeyPressed), 20},
      {"Controller::NotifyParentWindowPositionChanged",
       slotOf(&ICoreWebView2Controller::NotifyParentWindowPositionChanged), 23},
      {"Controller::Close", slotOf(&ICoreWebView2Controller::Close), 24},
      {"Controller::get_CoreWebView2", slotOf(&ICoreWebView2Controller::get_CoreWebView2), 25},
      {"Controller2::get_CoreWebView2", slotOf(&ICoreWebView2Controller2::get_CoreWebView2), 25},
      {"Controller2::get_DefaultBackgroundColor",
       slotOf(&ICoreWebView2Controller2::get_DefaultBackgroundColor), 26},
      {"Controller2::put_DefaultBackgroundColor",
       slotOf(&ICoreWebView2Controller2::put_DefaultBackgroundColor), 27},
      {"Core::get_Settings", slotOf(&ICoreWebView2::get_Settings), 3},
      {"Core::get_Source", slotOf(&ICoreWebView2::get_Source), 4},
      {"Core::Navigate", slotOf(&ICoreWebView2::Navigate), 5},
      {"Core::NavigateToString", slotOf(&ICoreWebView2::NavigateToString), 6},
      {"Core::add_NavigationStarting", slotOf(&ICoreWebView2::add_NavigationStarting), 7},
      {"Core::add_ContentLoading", slotOf(&ICoreWebView2::add_ContentLoading), 9},
      {"Core::add_PermissionRequested", slotOf(&ICoreWebView2::add_PermissionRequested), 23},
      {"Core::add_ProcessFailed", slotOf(&ICoreWebView2::add_ProcessFailed), 25},
      {"Core::AddScriptToExecuteOnDocumentCreated",
       slotOf(&ICoreWebView2::AddScriptToExecuteOnDocumentCreated), 27},
      {"Core::ExecuteScript", slotOf(&ICoreWebView2::ExecuteScript), 29},
      {"Core::Reload", slotOf(&ICoreWebView2::Reload), 31},
      {"Core::PostWebMessageAsString", slotOf(&ICoreWebView2::PostWebMessageAsString), 33},
      {"Core::add_WebMessageReceived", slotOf(&ICoreWebView2::add_WebMessageReceived), 34},
      {"CoreWithNewWindows::add_WebMessageReceived",
       slotOf(&ICoreWebView2WithNewWindows::add_WebMessageReceived), 34},
      {"CoreWithNewWindows::remove_WebMessageReceived",
       slotOf(&ICoreWebView2WithNewWindows::remove_WebMessageReceived), 35},
      {"CoreWithNewWindows::Stop", slotOf(&ICoreWebView2WithNewWindows::Stop), 43},
      {"CoreWithNewWindows::CallDevToolsProtocolMethod",
       slotOf(&ICoreWebView2WithNewWindows::CallDevToolsProtocolMethod), 36},
      {"CoreWithNewWindows::GetDevToolsProtocolEventReceiver",
       slotOf(&ICoreWebView2WithNewWindows::GetDevToolsProtocolEventReceiver), 42},
      {"CoreWithWindowClose::add_WindowCloseRequested",
       slotOf(&ICoreWebView2WithWindowClose::add_WindowCloseRequested), 59},
      {"CoreWithWindowClose::remove_WindowCloseRequested",
       slotOf(&ICoreWebView2WithWindowClose::remove_WindowCloseRequested), 60},
      {"DevToolsReceiver::add_DevToolsProtocolEventReceived",
       slotOf(&ICoreWebView2DevToolsProtocolEventReceiver::add_DevToolsProtocolEventReceived), 3},
      {"DevToolsEventArgs::get_ParameterObjectAsJson",
       slotOf(&ICoreWebView2DevToolsProtocolEventReceivedEventArgs::get_ParameterObjectAsJson), 3},
      {"CoreWithNewWindows::add_NewWindowRequested",
       slotOf(&ICoreWebView2WithNewWindows::add_NewWindowRequested), 44},
      {"CoreWithNewWindows::remove_NewWindowRequested",
       slotOf(&ICoreWebView2WithNewWindows::remove_NewWindowRequested), 45},
      {"NewWindowHandler::Invoke", slotOf(&ICoreWebView2NewWindowRequestedEventHandler::Invoke), 3},
      {"NewWindowArgs::get_Uri", slotOf(&ICoreWebView2NewWindowRequestedEventArgs::get_Uri), 3},
      {"NewWindowArgs::put_Handled", slotOf(&ICoreWebView2NewWindowRequestedEventArgs::put_Handled), 6},
      {"NewWindowArgs::get_IsUserInitiated",
       slotOf(&ICoreWebView2NewWindowRequestedEventArgs::get_IsUserInitiated), 8},
      {"NewWindowArgs::get_WindowFeatures",
       slotOf(&ICoreWebView2NewWindowRequestedEventArgs::get_WindowFeatures), 10},
      {"NewWindowArgs2::get_Name", slotOf(&ICoreWebView2NewWindowRequestedEventArgs2::get_Name), 11},
      {"NewWindowArgs3::get_OriginalSourceFrameInfo",
       slotOf(&ICoreWebView2NewWindowRequestedEventArgs3::get_OriginalSourceFrameInfo), 12},
      {"FrameInfo::get_Source", slotOf(&ICoreWebView2FrameInfo::get_Source), 4},
      {"Environment5::CreateWebResourceRequest", slotOf(&ICoreWebView2Environment5::CreateWebResourceRequest),
       8},
      {"Environment5::GetAutomationProviderForWindow",
       slotOf(&ICoreWebView2Environment5::GetAutomationProviderForWindow), 11},
      {"Environment5::add_BrowserProcessExited", slotOf(&ICoreWebView2Environment5::add_BrowserProcessExited),
       12},
      {"Environment5::remove_BrowserProcessExited",
       slotOf(&ICoreWebView2Environment5::remove_BrowserProcessExited), 13},
      {"BrowserExitedHandler::Invoke", slotOf(&ICoreWebView2BrowserProcessExitedEventHandler::Invoke), 3},
      {"BrowserExitedArgs::get_BrowserProcessId",
       slotOf(&ICoreWebView2BrowserProcessExitedEventArgs::get_BrowserProcessId), 4},
      {"Settings::put_IsScriptEnabled", slotOf(&ICoreWebView2Settings::put_IsScriptEnabled), 4},
      {"Settings::put_IsWebMessageEnabled", slotOf(&ICoreWebView2Settings::put_IsWebMessageEnabled), 6},
      {"Settings::put_AreDefaultScriptDialogsEnabled",
       slotOf(&ICoreWebView2Settings::put_AreDefaultScriptDialogsEnabled), 8},
      {"Settings::put_IsStatusBarEnabled", slotOf(&ICoreWebView2Settings::put_IsStatusBarEnabled), 10},
      {"Settings::put_AreDevToolsEnabled", slotOf(&ICoreWebView2Settings::put_AreDevToolsEnabled), 12},
      {"Settings::put_AreDefaultContextMenusEnabled",
       slotOf(&ICoreWebView2Settings::put_AreDefaultContextMenusEnabled), 14},
      {"Settings::put_IsBuiltInErrorPageEnabled",
       slotOf(&ICoreWebView2Settings::put_IsBuiltInErrorPageEnabled), 20},
      {"PermissionHandler::Invoke", slotOf(&ICoreWebView2PermissionRequestedEventHandler::Invoke), 3},
      {"PermissionArgs::get_Uri", slotOf(&ICoreWebView2PermissionRequestedEventArgs::get_Uri), 3},
      {"PermissionArgs::get_PermissionKind",
       slotOf(&ICoreWebView2PermissionRequestedEventArgs::get_PermissionKind), 4},
      {"PermissionArgs::put_State", slotOf(&ICoreWebView2PermissionRequestedEventArgs::put_State), 7},
      {"PermissionArgs::GetDeferral", slotOf(&ICoreWebView2PermissionRequestedEventArgs::GetDeferral), 8},
      {"MessageHandler::Invoke", slotOf(&ICoreWebView2WebMessageReceivedEventHandler::Invoke), 3},
      {"MessageArgs::get_Source", slotOf(&ICoreWebView2WebMessageReceivedEventArgs::get_Source), 3},
      {"MessageArgs::get_WebMessageAsJson",
       slotOf(&ICoreWebView2WebMessageReceivedEventArgs::get_WebMessageAsJson), 4},
      {"MessageArgs::TryGetWebMessageAsString",
       slotOf(&ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString), 5},
      {"ScriptAdded::Invoke",
       slotOf(&ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler::Invoke), 3},
      {"ScriptExecuted::Invoke", slotOf(&ICoreWebView2ExecuteScriptCompletedHandler::Invoke), 3},
      {"Deferral::Complete", slotOf(&ICoreWebView2Deferral::Complete), 3},
      {"ProcessFailedHandler::Invoke", slotOf(&ICoreWebView2ProcessFailedEventHandler::Invoke), 3},
      {"ProcessFailedArgs::get_ProcessFailedKind",
       slotOf(&ICoreWebView2ProcessFailedEventArgs::get_ProcessFailedKind), 3},
      {"ProcessFailedArgs2::get_ProcessFailedKind",
       slotOf(&ICoreWebView2ProcessFailedEventArgs2::get_ProcessFailedKind), 3},
      {"ProcessFailedArgs2::get_Reason", slotOf(&ICoreWebView2ProcessFailedEventArgs2::get_Reason), 4},
      {"ProcessFailedArgs2::get_ExitCode", slotOf(&ICoreWebView2ProcessFailedEventArgs2::get_ExitCode), 5},
      {"ContentLoadingArgs::get_IsErrorPage", slotOf(&ICoreWebView2ContentLoadingEventArgs::get_IsErrorPage),
       3},
      {"ContentLoadingArgs::get_NavigationId",
       slotOf(&ICoreWebView2ContentLoadingEventArgs::get_NavigationId), 4},
      {"ContentLoadingHandler::Invoke", slotOf(&ICoreWebView2ContentLoadingEventHandler::Invoke), 3},
      {"AcceleratorKeyArgs::get_KeyEventKind",
       slotOf(&ICoreWebView2AcceleratorKeyPressedEventArgs::get_KeyEventKind), 3},
      {"AcceleratorKeyArgs::get_VirtualKey",
       slotOf(&ICoreWebView2AcceleratorKeyPressedEventArgs::get_VirtualKey), 4},
      {"AcceleratorKeyArgs::get_KeyEventLParam",
       slotOf(&ICoreWebView2AcceleratorKeyPressedEventArgs::get_KeyEventLParam), 5},
      {"AcceleratorKeyArgs::get_PhysicalKeyStatus",
       slotOf(&ICoreWebView2AcceleratorKeyPressedEventArgs::get_PhysicalKeyStatus), 6},
      {"AcceleratorKeyArgs::get_Handled", slotOf(&ICoreWebView2AcceleratorKeyPressedEventArgs::get_Handled),
       7},
      {"AcceleratorKeyArgs::put_Handled", slotOf(&ICoreWebView2AcceleratorKeyPressedEventArgs::put_Handled),
       8},
      {"AcceleratorKeyHandler::Invoke", slotOf(&ICoreWebView2AcceleratorKeyPressedEventHandler::Invoke), 3},
      {"ProcessFailedArgs2::get_ProcessDescription",
       slotOf(&ICoreWebView2ProcessFailedEventArgs2::get_ProcessDescription), 6},
      {"ProcessFailedArgs2::get_FrameInfosForFailedProcess",
       slotOf(&ICoreWebView2ProcessFailedEventArgs2::get_FrameInfosForFailedProcess), 7},
      {"Options::get_AdditionalBrowserArguments",
       slotOf(&ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments), 3},
      {"Options::get_TargetCompatibleBrowserVersion",
       slotOf(&ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion), 7},
      {"Options::put_AllowSingleSignOnUsingOSPrimaryAccount",
       slotOf(&ICoreWebView2EnvironmentOptions::put_AllowSingleSignOnUsingOSPrimaryAccount), 10},
  };
  for (const Slot& slot : slots) EXPECT_EQ(slot.actual, slot.expected) << slot.method;
}

TEST(WebView2Abi, TypesHaveTheRuntimesSizes) {
  EXPECT_EQ(sizeof(EventRegistrationToken), 8u);
  EXPECT_EQ(alignof(EventRegistrationToken), 8u);
  EXPECT_EQ(sizeof(COREWEBVIEW2_PERMISSION_KIND), 4u);
  EXPECT_EQ(sizeof(COREWEBVIEW2_PERMISSION_STATE), 4u);
  EXPECT_EQ(sizeof(COREWEBVIEW2_MOVE_FOCUS_REASON), 4u);
  EXPECT_EQ(sizeof(BOOL), 4u);
  EXPECT_EQ(sizeof(COREWEBVIEW2_PROCESS_FAILED_KIND), 4u);
  EXPECT_EQ(sizeof(COREWEBVIEW2_PROCESS_FAILED_REASON), 4u);
  // Four bytes in the order alpha, red, green, blue, passed by value.
  EXPECT_EQ(sizeof(COREWEBVIEW2_COLOR), 4u);
  EXPECT_EQ(offsetof(COREWEBVIEW2_COLOR, A), 0u);
  EXPECT_EQ(offsetof(COREWEBVIEW2_COLOR, R), 1u);
  EXPECT_EQ(offsetof(COREWEBVIEW2_COLOR, G), 2u);
  EXPECT_EQ(offsetof(COREWEBVIEW2_COLOR, B), 3u);
}

TEST(WebView2Abi, InterfaceIdsAreTheReleaseOnes) {
  struct Id {
    const char* name;
    const IID& id;
    const char* text;
  };
  const Id ids[] = {
      {"Environment", IID_ICoreWebView2Environment, "{B96D755E-0319-4E92-A296-23436F46A1FC}"},
      {"EnvironmentCompleted", IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
       "{4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D}"},
      {"ControllerCompleted", IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
       "{6C4819F3-C9B7-4260-8127-C9F5BDE7F68C}"},
      {"Controller", IID_ICoreWebView2Controller, "{4D00C0D1-9434-4EB6-8078-8697A560334F}"},
      {"AcceleratorKeyHandler", IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
       "{B29C7E28-FA79-41A8-8E44-65811C76DCB2}"},
      {"AcceleratorKeyArgs", IID_ICoreWebView2AcceleratorKeyPressedEventArgs,
       "{9F760F8A-FB79-42BE-9990-7B56900FA9C7}"},
      {"Core", IID_ICoreWebView2, "{76ECEACB-0462-4D94-AC83-423A6793775E}"},
      {"Settings", IID_ICoreWebView2Settings, "{E562E4F0-D7FA-43AC-8D71-C05150499F00}"},
      {"PermissionHandler", IID_ICoreWebView2PermissionRequestedEventHandler,
       "{15E1C6A3-C72A-4DF3-91D7-D097FBEC6BFD}"},
      {"PermissionArgs", IID_ICoreWebView2PermissionRequestedEventArgs,
       "{973AE2EF-FF18-4894-8FB2-3C758F046810}"},
      {"MessageHandler", IID_ICoreWebView2WebMessageReceivedEventHandler,
       "{57213F19-00E6-49FA-8E07-898EA01ECBD2}"},
      {"MessageArgs", IID_ICoreWebView2WebMessageReceivedEventArgs, "{0F99A40C-E962-4207-9E92-E3D542EFF849}"},
      {"ScriptAdded", IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
       "{B99369F3-9B11-47B5-BC6F-8E7895FCEA17}"},
      {"ScriptExecuted", IID_ICoreWebView2ExecuteScriptCompletedHandler,
       "{49511172-CC67-4BCA-9923-137112F4C4CC}"},
      {"Options", IID_ICoreWebView2EnvironmentOptions, "{2FDE08A8-1E9A-4766-8C05-95A9CEB9D1C5}"},
      {"Deferral", IID_ICoreWebView2Deferral, "{C10E7F7B-B585-46F0-A623-8BEFBF3E4EE0}"},
      {"ProcessFailedHandler", IID_ICoreWebView2ProcessFailedEventHandler,
       "{79E0AEA4-990B-42D9-AA1D-0FCC2E5BC7F1}"},
      {"ProcessFailedArgs", IID_ICoreWebView2ProcessFailedEventArgs,
       "{8155A9A4-1474-4A86-8CAE-151B0FA6B8CA}"},
      {"ProcessFailedArgs2", IID_ICoreWebView2ProcessFailedEventArgs2,
       "{4DAB9422-46FA-4C3E-A5D2-41D2071D3680}"},
      {"Controller2", IID_ICoreWebView2Controller2, "{C979903E-D4CA-4228-92EB-47EE3FA96EAB}"},
      {"ContentLoadingHandler", IID_ICoreWebView2ContentLoadingEventHandler,
       "{364471E7-F2BE-4910-BDBA-D72077D51C4B}"},
      {"ContentLoadingArgs", IID_ICoreWebView2ContentLoadingEventArgs,
       "{0C8A1275-9B6B-4901-87AD-70DF25BAFA6E}"},
      {"NewWindowHandler", IID_ICoreWebView2NewWindowRequestedEventHandler,
       "{D4C185FE-C81C-4989-97AF-2D3FA7AB5651}"},
      {"NewWindowArgs", IID_ICoreWebView2NewWindowRequestedEventArgs,
       "{34ACB11C-FC37-4418-9132-F9C21D1EAFB9}"},
      {"NewWindowArgs2", IID_ICoreWebView2NewWindowRequestedEventArgs2,
       "{BBC7BAED-74C6-4C92-B63A-7F5AEAE03DE3}"},
      {"NewWindowArgs3", IID_ICoreWebView2NewWindowRequestedEventArgs3,
       "{842BED3C-6AD6-4DD9-B938-28C96667AD66}"},
      {"FrameInfo", IID_ICoreWebView2FrameInfo, "{DA86B8A1-BDF3-4F11-9955-528CEFA59727}"},
      {"Environment5", IID_ICoreWebView2Environment5, "{319E423D-E0D7-4B8D-9254-AE9475DE9B17}"},
      {"BrowserExitedHandler", IID_ICoreWebView2BrowserProcessExitedEventHandler,
       "{FA504257-A216-4911-A860-FE8825712861}"},
      {"BrowserExitedArgs", IID_ICoreWebView2BrowserProcessExitedEventArgs,
       "{1F00663F-AF8C-4782-9CDD-DD01C52E34CB}"},
  };
  for (const Id& id : ids) {
    wchar_t text[40];
    ASSERT_GT(StringFromGUID2(id.id, text, 40), 0);
    char narrow[40];
    for (int i = 0; i < 40; ++i) narrow[i] = static_cast<char>(text[i]);
    EXPECT_STREQ(narrow, id.text) << id.name;
  }
}

}  // namespace
