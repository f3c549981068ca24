#pragma once
// The questions and alerts a document window shows for its flows, as data: the flows in core
// decide the texts and what each answer does, the window only presents them (as sheets on
// itself, or modally where a flow needs the answer at once) and reports the answer.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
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

// An alert with one text field under its texts; its first button confirms the entry.
struct TextPromptRequest {
  AlertRequest alert;
  std::string text;  // the field's text when the prompt opens
  std::string placeholder;
  int fieldWidth = 220;
  int fieldHeight = 24;
  // The entry is a secret (an API key): hidden as it is typed and kept from input methods.
  bool secure = false;

  friend bool operator==(const TextPromptRequest&, const TextPromptRequest&) = default;
};

// An alert with one pop-up list under its texts; its first button confirms the choice.
struct ChoicePromptRequest {
  AlertRequest alert;
  std::vector<std::string> choices;
  size_t selected = 0;
  std::string tooltip;
  int width = 200;
  int height = 26;

  friend bool operator==(const ChoicePromptRequest&, const ChoicePromptRequest&) = default;
};

// An alert with two entries under its texts: an editable combo box offering suggestions, over a
// text field; its first button confirms both entries.
struct PairPromptRequest {
  AlertRequest alert;
  std::vector<std::string> suggestions;
  std::string firstPlaceholder;
  std::string secondPlaceholder;
  int width = 320;
  int firstHeight = 26;
  int secondHeight = 24;

  friend bool operator==(const PairPromptRequest&, const PairPromptRequest&) = default;
};

// An open panel chooses one existing file (or one folder); a save panel one destination, asking
// before it replaces a file.
struct FilePanelRequest {
  std::string message;  // shown in the panel; empty for none
  // Save panels: the name field's text.
  std::string proposedName;
  // Where the panel starts; none leaves it to the panel.
  std::optional<std::filesystem::path> directory;
  // Open panels: one folder instead of one file.
  bool chooseDirectories = false;

  friend bool operator==(const FilePanelRequest&, const FilePanelRequest&) = default;
};

class WindowPrompter {
 public:
  using PathCompletion = std::function<void(std::optional<std::filesystem::path>)>;

  virtual ~WindowPrompter() = default;
  // Shows the alert without blocking and later calls the completion, if any, with the index of
  // the button chosen (0 for the first).
  virtual void presentAlert(const AlertRequest& alert, std::function<void(size_t button)> completion) = 0;
  // Shows the alert modally and answers the index of the button chosen. Dismissing it, or a
  // window that is gone, answers its last button (the cautious one, "Cancel" by convention).
  virtual size_t runAlert(const AlertRequest& alert) = 0;
  // True when an operation that reads the whole document into memory may go on; asks the user
  // only for large documents.
  virtual bool confirmWholeDocumentRead(int64_t byteCount, const std::string& action) = 0;

  // The prompts and panels below show without blocking and call their completion once when they
  // close: with the entry, choice or path when the first button (or the panel's OK) ended them,
  // with nothing otherwise. Nothing is shown, and nothing called, once the window is gone.
  virtual void presentTextPrompt(const TextPromptRequest& prompt,
                                 std::function<void(std::optional<std::string> text)> completion) = 0;
  virtual void presentChoicePrompt(const ChoicePromptRequest& prompt,
                                   std::function<void(std::optional<size_t> choice)> completion) = 0;
  // The two entries as typed, first and second. A prompter without such a prompt shows nothing.
  virtual void presentPairPrompt(const PairPromptRequest& prompt,
                                 std::function<void(std::optional<std::pair<std::string, std::string>>)> completion) {}
  virtual void presentOpenPanel(const FilePanelRequest& panel, PathCompletion completion) = 0;
  virtual void presentSavePanel(const FilePanelRequest& panel, PathCompletion completion) = 0;
  // The save panel shown modally; nothing when it is cancelled or the window is gone.
  virtual std::optional<std::filesystem::path> runSavePanel(const FilePanelRequest& panel) = 0;

  // The system's alert sound: a picker with nothing to offer, a stale result dropped.
  virtual void beep() = 0;
};

}  // namespace quarn
