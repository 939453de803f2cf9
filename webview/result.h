#pragma once
// Results of the webview layer's operations, and the one exception type that creation throws.
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace webview {

struct ErrorInfo {
  std::string message;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : content_(std::move(value)) {}
  Result(ErrorInfo error) : content_(std::move(error)) {}

  bool ok() const { return content_.index() == 0; }
  // Only for an ok() result.
  const T& value() const { return std::get<0>(content_); }
  // Only for a result that is not ok().
  const ErrorInfo& error() const { return std::get<1>(content_); }

 private:
  std::variant<T, ErrorInfo> content_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(ErrorInfo error) : failed_(true), error_(std::move(error)) {}

  bool ok() const { return !failed_; }
  const ErrorInfo& error() const { return error_; }

 private:
  bool failed_ = false;
  ErrorInfo error_;
};

class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace webview
