#pragma once
// The questions and alerts a document window shows for its flows, as data: the flows in core
// decide the texts and what each answer does, the window only presents them (as sheets on
// itself) and reports the answer.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quarn {

struct AlertRequest {
  enum class Style { informational, warning };
  Style style = Style::informational;
  std::string messageText;
  std::string informativeText;
  // In order; the first is the default button. A window shows "OK" when the list is empty.
  std::vector<std::string> buttons;

  friend bool operator==(const AlertRequest&, const AlertRequest&) = default;
};

class WindowPrompter {
 public:
  virtual ~WindowPrompter() = default;
  // Shows the alert without blocking and later calls the completion, if any, with the index of
  // the button chosen (0 for the first).
  virtual void presentAlert(const AlertRequest& alert, std::function<void(size_t button)> completion) = 0;
  // True when an operation that reads the whole document into memory may go on; asks the user
  // only for large documents.
  virtual bool confirmWholeDocumentRead(int64_t byteCount, const std::string& action) = 0;
};

}  // namespace quarn
