#pragma once
// A window's ribbon: it gathers what the ribbon model needs from the window, builds the views,
// installs them only when they would look or act differently from the ones on screen, and shows
// the strip 40 high, or hides it when the ribbon is switched off, there is no registry or no
// document, or nothing would show. Refreshes that cannot change anything (an edit of a document
// already dirty, a caret move that keeps the selection state) build nothing. Main thread only.
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "Commands/RibbonModel.h"
#include "Commands/RibbonRefresh.h"
#include "Model/DocumentViewMode.h"
#include "ui/Ribbon/LensRibbonView.h"

class QWidget;

namespace quarn {

class CommandRegistry;

// What the ribbon asks of its window.
class RibbonHost {
 public:
  virtual ~RibbonHost() = default;
  // The "ribbonEnabled" setting, read afresh.
  virtual bool ribbonEnabled() const = 0;
  // None once the application's registry is gone.
  virtual std::shared_ptr<const CommandRegistry> commandRegistry() const = 0;

  // The document: none, or its buffer, dirty and selection state.
  virtual bool hasDocument() const = 0;
  virtual RibbonDocumentIdentity documentIdentity() const = 0;
  virtual bool isDirty() const = 0;
  virtual bool hasSelection() const = 0;
  // The text lens shows, lines do not wrap and there is a foldable region.
  virtual bool canFold() const = 0;
  // The text lens shows and the current structure has an outline (asked on every refresh: answer
  // from what was kept since the structure last changed).
  virtual bool hasOutline() const = 0;
  virtual RibbonDocType docType() const = 0;

  // The lenses.
  virtual DocumentViewMode viewMode() const = 0;
  virtual std::vector<RibbonLens> availableLenses() = 0;
  virtual std::vector<QWidget*> lensControls(DocumentViewMode mode) = 0;
  virtual void setViewMode(DocumentViewMode mode) = 0;

  // Runs `build` with this window as the target of every window-scoped command, so the buttons
  // show this window's states even when another window is the active one.
  virtual void withCommandsScopedToWindow(const std::function<void()>& build) = 0;
};

class RibbonController : public QObject {
 public:
  static constexpr int kHeight = 40;
  static constexpr int kMaxVisibleActions = 6;

  // The strip is made as a child of `stripParent` and lives as long as it; it starts hidden.
  RibbonController(std::unique_ptr<RibbonHost> host, QWidget* stripParent);
  ~RibbonController() override;

  LensRibbonView* strip() const { return strip_; }
  // 40 while shown, else 0.
  int height() const { return height_; }

  void refresh();
  // Only when the dirty state differs from the last refresh's, or there was none.
  void refreshIfDirtyChanged();
  // Only when the selection state differs from the last refresh's, or there was none.
  void caretMoved();
  // Hidden until the next refresh (the lens is changing).
  void hide();

  const RibbonRefreshTracker& tracker() const { return tracker_; }
  // How many times views were built; for tests.
  int buildCount() const { return builds_; }

 private:
  void setShown(bool shown);
  void widthChanged();

  std::unique_ptr<RibbonHost> host_;
  QPointer<LensRibbonView> strip_;
  RibbonRefreshTracker tracker_;
  int height_ = 0;
  int builds_ = 0;
};

}  // namespace quarn
