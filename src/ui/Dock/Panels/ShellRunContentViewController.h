#pragma once
// The shell panel's content: a command field, Run and a status line. The command runs through the
// user's shell with bounded output and time, and what it prints is inserted at the caret of the
// document it was started from, as one undo step, whatever its exit status. The destination is
// taken when the run starts, so switching windows meanwhile does not move the output. One run at a
// time; the command's standard input is at its end at once. Main thread only.
#include <QPlainTextEdit>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/Toolkit/ThemedLayerBackground.h"

class QPushButton;
class QTimer;

namespace quarn {

namespace ShellRunner {
struct OwnedRuns;
}

class PanelLabel;

// The command field: Return and keypad Enter submit unless Shift is held, which adds a line.
// Its caret is drawn in the theme's caret colour.
class RunInputTextView final : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit RunInputTextView(QWidget* parent = nullptr);

  std::function<void()> onSubmit;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // Colours and font again from the theme.
  void applyTheme();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void restartBlink();
  QRect caretRect() const;

  QTimer* blink_ = nullptr;
  bool caretShown_ = false;
};

class ShellRunContentViewController final : public ThemedLayerBackgroundView {
  Q_OBJECT

 public:
  // Puts the text into a document in its turn after what the user did there before, and then
  // tells `done` whether it went in (its window may have closed meanwhile, or the document may
  // take no edits). `done` is told once, also when the turn never comes.
  using InsertOutput = std::function<void(const std::string& text, std::function<void(bool inserted)> done)>;

  static constexpr const char* kPlaceholder =
      "Run a command (Enter), output inserts at the cursor \u00B7 Shift-Enter for a new line";
  static constexpr const char* kRunTitle = "Run";
  static constexpr const char* kRunToolTip = "Run the command and insert its output at the cursor (one undo step)";
  static constexpr const char* kRunningText = "Running\u2026";

  explicit ShellRunContentViewController(QWidget* parent = nullptr);

  // The folder to run in: the active document's; none keeps the program's own.
  std::function<std::optional<std::filesystem::path>()> workingDirectory;
  // Inserts into the document of the window active when it is called.
  InsertOutput insertOutput;
  // When a run starts: an insertion bound to the window active then, or none without one.
  std::function<InsertOutput()> captureOutputDestination;
  // When a run starts: what the command holds of the window active then, whose end hangs it up.
  std::function<std::shared_ptr<ShellRunner::OwnedRuns>()> captureCommandOwner;

  // Runs the command field's text (Run, Return). Nothing while a run is going or for a blank text.
  void run();
  bool isRunning() const { return running_; }

  RunInputTextView* inputView() const { return inputView_; }
  QPushButton* runButton() const { return runButton_; }
  PanelLabel* statusLabel() const { return statusLabel_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void applyTheme();

  RunInputTextView* inputView_ = nullptr;
  QPushButton* runButton_ = nullptr;
  PanelLabel* statusLabel_ = nullptr;
  bool running_ = false;
  NotificationCenter::Token themeChanged_;
};

}  // namespace quarn
