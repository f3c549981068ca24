#pragma once
// A window prompter for the stall cases that says yes to every question (the first button, large
// reads) and keeps each alert's words; a sheet's answer comes from the event loop, as the user's
// click arrives.
#include <QTimer>
#include <string>
#include <vector>

#include "platform/WindowPrompter.h"

namespace quarn::bench {

class AgreeingPrompter final : public WindowPrompter {
 public:
  void presentAlert(const AlertRequest& alert, std::function<void(size_t)> completion) override {
    alerts.push_back(alert.messageText + " " + alert.informativeText);
    if (completion) QTimer::singleShot(0, [completion] { completion(0); });
  }
  size_t runAlert(const AlertRequest&) override { return 0; }
  bool confirmWholeDocumentRead(int64_t, const std::string&) override { return true; }
  void presentTextPrompt(const TextPromptRequest&, std::function<void(std::optional<std::string>)>) override {}
  void presentChoicePrompt(const ChoicePromptRequest&, std::function<void(std::optional<size_t>)>) override {}
  void presentOpenPanel(const FilePanelRequest&, PathCompletion) override {}
  void presentSavePanel(const FilePanelRequest&, PathCompletion) override {}
  std::optional<std::filesystem::path> runSavePanel(const FilePanelRequest&) override { return std::nullopt; }
  void beep() override {}

  std::vector<std::string> alerts;
};

}  // namespace quarn::bench
