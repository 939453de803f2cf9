/*
 * Turns the host's answers to permission events into browser settings for a whole origin, ahead of
 * the page's own request. The document's address is reduced to its origin, the handlers are raised
 * once per listed permission, and each allow or deny leaves as a Browser.setPermission command.
 * askedFor_ remembers the origin last decided, so further documents of it raise nothing until it
 * is cleared.
 */
#include "devengine/webview2/permissions.h"

#include <optional>

#include "common/web_origin.h"
#include "devengine/protocol/engine_log.h"

namespace devengine {

namespace {

using webview::ComPtr;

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

EventRegistrationToken Permissions::addHandler(ICoreWebView2PermissionRequestedEventHandler* handler) {
  askedFor_.clear();
  return handlers_.add(handler);
}

void Permissions::askHandlers(const std::string& documentUrl, ICoreWebView2* sender,
                              const ViewCommand& browserCommand) {
  // Only documents of an http or https origin that browsers read alike are asked about.
  const std::optional<WebOrigin> parsed = webOriginOf(documentUrl);
  // Returns with askedFor_ untouched: going from an origin to about:blank and back does not ask
  // again.
  if (!parsed) return;
  const std::string origin = originText(*parsed);
  // Only the latest origin is remembered, so going from A to B and back to A asks about A again.
  if (origin == askedFor_ || handlers_.empty()) return;
  // Set before the handlers run, so a call for the same origin from inside a handler returns at
  // once.
  askedFor_ = origin;
  for (const PermissionName& permission : kAskedPermissions) {
    ComPtr<PermissionArgs> args;
    args.attach(new PermissionArgs(utf8ToUtf16(documentUrl), permission.kind));
    handlers_.raise(sender, args.get());
    const COREWEBVIEW2_PERMISSION_STATE state = args->state();
    // Default sends nothing, so a setting the browser already holds for this origin stays in
    // force.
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
