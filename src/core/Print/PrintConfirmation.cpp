/*
 * Decides from the scope and page count alone whether to ask, and returns the alert as a value
 * without showing it.
 */
#include "Print/PrintConfirmation.h"

#include <string>

namespace quarn::PrintConfirmation {

std::optional<AlertRequest> question(PrintScope scope, int64_t pages) {
  // The bound is inclusive: 20 pages print unasked, 21 ask.
  if (scope != PrintScope::wholeDocument || pages < kAskFromPages) return std::nullopt;
  const std::string count = std::to_string(pages);
  return AlertRequest{AlertRequest::Style::warning,
                      "Print all " + count + " pages?",
                      "This will print the whole document (" + count + " pages).",
                      {"Print", "Cancel"}};
}

}  // namespace quarn::PrintConfirmation
