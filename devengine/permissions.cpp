// Permission requests: the protocol tells nothing of a page's requests, so the handlers decide for
// an origin when a document of it arrives, and the browser keeps the decision for that origin.
#include "devengine/engine_log.h"
#include "devengine/view_state.h"

namespace devengine {

namespace {

using webview::ComPtr;

// scheme://host[:port] of an http(s) address; empty for anything else.
std::string originOf(const std::string& url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return "";
  const std::string name = url.substr(0, scheme);
  if (name != "http" && name != "https") return "";
  const std::size_t end = url.find_first_of("/?#", scheme + 3);
  return url.substr(0, end);
}

// The permissions that a page asks for through the browser's own prompt, by the names the
// protocol grants them under.
struct PermissionName {
  COREWEBVIEW2_PERMISSION_KIND kind;
  const char* name;
};
constexpr PermissionName kAskedPermissions[] = {
    {COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, "microphone"},
    {COREWEBVIEW2_PERMISSION_KIND_CAMERA, "camera"},
    {COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, "geolocation"},
    {COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, "notifications"},
    {COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, "clipboard-read"},
};

}  // namespace

void ViewState::askPermissionHandlers() {
  const std::string origin = originOf(mainFrameUrl);
  if (origin.empty() || origin == permissionsAskedFor || permissionHandlers.empty()) return;
  permissionsAskedFor = origin;
  for (const PermissionName& permission : kAskedPermissions) {
    ComPtr<PermissionArgs> args;
    args.attach(new PermissionArgs(utf8ToUtf16(mainFrameUrl), permission.kind));
    for (const auto& handler : permissionHandlers.snapshot()) handler->Invoke(core, args.get());
    const COREWEBVIEW2_PERMISSION_STATE state = args->state();
    if (state == COREWEBVIEW2_PERMISSION_STATE_DEFAULT) continue;
    browserCommand("Browser.setPermission",
                   Json::object()
                       .set("permission", Json::object().set("name", permission.name))
                       .set("setting", state == COREWEBVIEW2_PERMISSION_STATE_ALLOW ? "granted" : "denied")
                       .set("origin", Json(std::string_view(origin))),
                   [name = std::string(permission.name)](const Json&, const std::string& error) {
                     if (!error.empty()) log("setting the permission " + name + " failed: " + error);
                   });
  }
}

}  // namespace devengine
