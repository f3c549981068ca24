#pragma once
// The lens controller: one way of showing the open document. Each lens implements what it needs;
// the rest keeps the defaults below, which the lenses rely on.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lenses/LensProtocol.h"

class QPixmap;
class QWidget;

namespace quarn {

class EditController;
class PieceTableBuffer;
class StatusBarView;

// Writes the readout into the bar's position text, numbers grouped as the bar groups them.
void applyStatusReadout(const StatusReadout& readout, StatusBarView& bar);

// For a lens's destructor: deletes a view the lens made that no window adopted (one placed in a
// window goes with the window).
void deleteIfOrphan(QWidget* view);

// Moving a lens and reading its caret.
class LensNavigation {
 public:
  virtual ~LensNavigation() = default;

  // The byte offset of the lens's caret; nothing when the lens has none.
  virtual std::optional<int64_t> caretByteOffset() const { return std::nullopt; }
  virtual LensGoToPrompt goToPrompt() const { return LensGoToPrompt::line; }
  // Whether the lens can show an arbitrary byte offset.
  virtual bool supportsByteAddressing() const { return false; }
  // Moves the lens to the target; `buffer` is the live document, for converting lines and
  // offsets. Whether the lens handled it.
  virtual bool goTo(const LensGoTo& target, PieceTableBuffer& buffer) { return false; }
  // Where the reader is: the document byte that starts the line or row at the top of the view,
  // kept across a switch of lens. Nothing for a lens without one.
  virtual std::optional<int64_t> readingOffset() const { return std::nullopt; }
  // Brings the line or row holding the byte to the top of the view; `buffer` is the live
  // document. Whether the lens did.
  virtual bool showReadingOffset(int64_t offset, PieceTableBuffer& buffer) { return false; }
  // Whether showReadingOffset may leave the lens waiting for a row its index has not reached. Such
  // a lens is handed a picture of the lens it replaces (showUntilPlaced), which it shows until it
  // can show the place, so that its first frame is the row read.
  virtual bool mayWaitForReadingOffset() const { return false; }
  virtual void showUntilPlaced(const QPixmap& picture) {}
};

class LensMode : public LensNavigation {
 public:
  // The lens's root view, which the window places in the editor area.
  virtual QWidget* view() const = 0;
  // The controls the ribbon shows while the lens is current.
  virtual std::vector<QWidget*> ribbonItems() const = 0;
  virtual std::string displayName() const = 0;
  virtual std::string symbolName() const = 0;

  // The lens becomes current, or current again, for the document the context describes.
  virtual void activate(const LensContext& context) = 0;
  // Another lens replaces this one.
  virtual void deactivate() {}
  virtual StatusReadout statusReadout() const = 0;
  // Gives keyboard focus to the lens's main view when it is in that window.
  virtual void makeFirstResponder(QWidget* window) = 0;
  // The document's content or its line index advanced.
  virtual void contentDidChange(EditController* editController) {}
  // Text made outside the lens (a shell command's output) inserted at the caret as one undo step.
  virtual void insertText(const std::string& text, EditController& editController) {}
  // Whether the lens is offered for the document.
  virtual bool isApplicable(const LensContext& context) const { return true; }
  // The filter text the lens applies, kept by the window across a reload.
  virtual std::optional<std::string> activeFilter() const { return std::nullopt; }
  virtual void restoreFilter(const std::optional<std::string>& filter) {}
  // Whether the lens can show the document even when it is not offered.
  virtual bool canRender(const LensContext& context) const { return isApplicable(context); }
};

// One controller per kind, filled once by the window's presenter.
class LensModeRegistry {
 public:
  void add(DocumentViewMode mode, std::shared_ptr<LensMode> lens) { lenses_[mode] = std::move(lens); }
  // Nothing when no lens of that kind was registered.
  LensMode* lens(DocumentViewMode mode) const;
  // The root views of the registered lenses, each view once, in the order of the kinds.
  std::vector<QWidget*> allViews() const;

 private:
  std::map<DocumentViewMode, std::shared_ptr<LensMode>> lenses_;
};

}  // namespace quarn
