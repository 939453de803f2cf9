#include "bridge/call_result.h"

#include "common/json_escape.h"

namespace {

std::string withValues(std::string result, const std::vector<ResultValue>& values) {
  for (const ResultValue& value : values) {
    result += ",\"" + jsonEscape(value.name) + "\":";
    if (const auto* text = std::get_if<std::string_view>(&value.value))
      result += '"' + jsonEscape(*text) + '"';
    else
      result += std::to_string(std::get<std::uint64_t>(value.value));
  }
  return result + '}';
}

}  // namespace

std::string okResult(const std::vector<ResultValue>& values) {
  return withValues("{\"ok\":true", values);
}

std::string errorResult(std::string_view message, const std::vector<ResultValue>& values) {
  return withValues("{\"ok\":false,\"error\":\"" + jsonEscape(message) + '"', values);
}

std::string canceledResult(const std::vector<ResultValue>& values) {
  return withValues("{\"ok\":false,\"canceled\":true", values);
}
