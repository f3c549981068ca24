#pragma once
// The command that writes changed bytes straight into the document's file: checks that the edits
// can be saved in place, asks the user to confirm the non-atomic overwrite, runs the coordinator's
// in-place save and tells the user how it went. Keeps no state between runs; the window is held
// weakly, so a flow whose window has gone does nothing. Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "App/DocumentSaveCoordinator.h"

namespace quarn {

// What the window provides to the flow.
class InPlaceSavePresenting {
 public:
  virtual ~InPlaceSavePresenting() = default;
  // Alerts attach to the window; without one the flow does nothing.
  virtual bool hasWindow() const = 0;
  // The window's edited mark.
  virtual void setEdited(bool edited) = 0;
  // The application-modal question (kConfirmationMessage, kConfirmationInformative, the buttons
  // "Save In Place" and "Cancel"); true to go ahead.
  virtual bool confirmNonAtomicOverwrite() = 0;
  // A warning alert as a sheet on the window with one default button.
  virtual void presentSaveAlert(const std::string& title, const std::string& message) = 0;
  // Refreshes the header bar's lock, state and disk indicators.
  virtual void refreshHeaderState() = 0;
};

class InPlaceSaveFlow {
 public:
  // Where a run ended; the value is the code.
  enum class Step : int {
    noWindow = 0,             // nothing was done
    noFile = 1,               // no file-backed document; nothing shown
    notPossible = 2,          // the edits change the length; the length alert was shown
    declined = 3,             // the user declined
    saved = 4,                // saved and re-opened
    failed = 5,               // an alert was shown
    savedButNotReopened = 6,  // written, not re-opened; an alert was shown
    nothingToSave = 7,        // nothing shown
  };

  static constexpr char kConfirmationMessage[] = "Save in place (non-atomic)?";
  static constexpr char kConfirmationInformative[] =
      "Writes changed bytes directly into the file with no atomic temp copy \u2014 fast for huge/binary files, but a "
      "crash mid-write could corrupt it. Save (Ctrl+S) is the safe default.";
  static constexpr char kFailedTitle[] = "In-place save failed";
  static constexpr char kNotReopenedTitle[] = "Saved, but could not re-open the file";
  static constexpr char kNotReopenedMessage[] =
      "The bytes were saved, but Quarn could not re-open the file. Editing is paused and the document stays marked as "
      "edited. Use Save to retry opening it; the bytes will not be written again.";
  static constexpr char kLengthTitle[] = "Can\u2019t save in place";
  static constexpr char kLengthMessage[] =
      "In-place save only works when the edits don\u2019t change the file\u2019s length. Use Save (Ctrl+S).";

  InPlaceSaveFlow(std::shared_ptr<DocumentSaveCoordinator> coordinator, std::weak_ptr<InPlaceSavePresenting> presenter)
      : coordinator(std::move(coordinator)), presenter(std::move(presenter)) {}

  // Runs the flow with the session's baseline identity; the step arrives on the main queue, while
  // an alert may still be on screen.
  void run(const std::optional<FileIdentity>& baseline, std::function<void(Step)> completion);

  const std::shared_ptr<DocumentSaveCoordinator> coordinator;
  const std::weak_ptr<InPlaceSavePresenting> presenter;
};

}  // namespace quarn
