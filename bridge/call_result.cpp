#include "bridge/call_result.h"

#include "common/json_escape.h"

std::string okResult(std::initializer_list<ResultValue> values) {
  std::string result = "{\"ok\":true";
  for (const ResultValue& value : values) {
    result += ",\"" + jsonEscape(value.name) + "\":\"" + jsonEscape(value.text) + '"';
  }
  return result + '}';
}

std::string errorResult(std::string_view message) {
  return "{\"ok\":false,\"error\":\"" + jsonEscape(message) + "\"}";
}

std::string canceledResult() {
  return "{\"ok\":false,\"canceled\":true}";
}
