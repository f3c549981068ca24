#pragma once
// A window prompter for tests: it records every alert, keeps the completions for the test to
// answer, and answers the whole-document read question as told.
#include <optional>
#include <vector>

#include "platform/WindowPrompter.h"

namespace quarn::test {

class ScriptedPrompter final : public WindowPrompter {
 public:
  void presentAlert(const AlertRequest& alert, std::function<void(size_t)> completion) override {
    alerts.push_back(alert);
    completions.push_back(std::move(completion));
  }
  bool confirmWholeDocumentRead(int64_t byteCount, const std::string& action) override {
    readQuestions.emplace_back(byteCount, action);
    return allowWholeDocumentRead;
  }
  // Answers the latest alert with the button.
  void answer(size_t button) {
    auto completion = completions.back();
    if (completion) completion(button);
  }

  std::vector<AlertRequest> alerts;
  std::vector<std::function<void(size_t)>> completions;
  std::vector<std::pair<int64_t, std::string>> readQuestions;
  bool allowWholeDocumentRead = true;
};

}  // namespace quarn::test
