#pragma once
// How the dock talks to one panel: its fixed sizes and refresh policy, its content (made on first
// use), and the moments the dock tells it about. The dock moves the content between windows'
// sidebars and floating windows but never owns it: the descriptor does, for the application's
// life or until it discards it. Main thread.
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <functional>
#include <memory>

#include "UI/Docking/DockModel.h"

namespace quarn {

class DockPanelDescriptor {
 public:
  virtual ~DockPanelDescriptor() = default;

  virtual DockPanel panel() const = 0;
  // The floating window's content size when no frame was kept.
  virtual QSize floatingSize() const = 0;
  // The height the content needs when docked at the bottom; 0 asks for nothing.
  virtual int minimumDockedHeight() const = 0;
  virtual DockPanelRefreshPolicy refreshPolicy() const = 0;
  // The panel's content; reading it makes the content on first use.
  virtual QWidget* contentViewController() = 0;
  // Before the panel shows.
  virtual void willShow() = 0;
  // After the panel was hidden or its floating window closed.
  virtual void didHide() = 0;
  // The panel's floating window became the active window.
  virtual void didBecomeKey() = 0;
  // The document state the panel shows may have changed.
  virtual void refresh() = 0;
  // The next use builds fresh content.
  virtual void discardContent() = 0;
};

// Content made by `make` on first use and owned from then on; discarding deletes it. Containers
// only borrow it and give it back before they go, but a guard forgets content deleted elsewhere.
template <class Content>
class LazyPanelContent {
 public:
  explicit LazyPanelContent(std::function<std::unique_ptr<Content>()> make) : make(std::move(make)) {}
  LazyPanelContent(const LazyPanelContent&) = delete;
  LazyPanelContent& operator=(const LazyPanelContent&) = delete;
  ~LazyPanelContent() { discard(); }

  std::function<std::unique_ptr<Content>()> make;

  // The content made so far, or none.
  Content* existing() const { return existing_.data(); }
  // The content, made now when there is none.
  Content* obtain() {
    if (!existing_) existing_ = make().release();
    return existing_.data();
  }
  void discard() {
    Content* content = existing_.data();
    existing_.clear();
    if (!content) return;
    // Content still shown somewhere may be inside one of its own event handlers.
    if (content->parent())
      content->deleteLater();
    else
      delete content;
  }

 private:
  QPointer<Content> existing_;
};

// A descriptor whose content is a LazyPanelContent: the content is made on first read and
// discarding only drops it.
template <class Content>
class LazyContentDockPanelDescriptor : public DockPanelDescriptor {
 public:
  virtual LazyPanelContent<Content>& lazyContent() = 0;

  QWidget* contentViewController() override { return lazyContent().obtain(); }
  void discardContent() override { lazyContent().discard(); }
};

}  // namespace quarn
