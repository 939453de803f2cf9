#pragma once
// The built-in start page shown when there is no local application: it probes the cloud mirrors
// and a server address saved earlier, moves to the first that answers, and otherwise lets the
// user enter an address.
#include <array>
#include <string>
#include <string_view>

// The four origins go into the page's script unescaped between single quotes; the build refuses
// origins with a quote, a backslash, a line break or a path. rememberedServer is the address the
// user last connected to by hand ("" for none), probed with the mirrors; any text is safe there.
std::string offlineStartPage(const std::array<std::string_view, 4>& mirrorOrigins,
                             std::string_view rememberedServer = {});
