#pragma once
// Serves the header bar's pills: the state pill saves, the disk pill reloads, and the type and
// connection pills pop their menus at the pointer. Everything is asked of the window at the moment
// of the press (HeaderMenus); nothing is cached. The window owns the presenter and outlives it.
// Main thread only.
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <memory>
#include <vector>

#include "Commands/HeaderMenus.h"

namespace quarn {

class HeaderBarView;

class HeaderMenuPresenter : public QObject {
  Q_OBJECT

 public:
  HeaderMenuPresenter(std::vector<EncodingChoice> encodingChoices, HeaderMenuHost& host, QObject* parent = nullptr);
  ~HeaderMenuPresenter() override;

  // Sets the bar's four pill handlers.
  void attach(HeaderBarView* bar);

  // The menu the last press popped, while it is open.
  QMenu* shownMenu() const { return shownMenu_; }

 private:
  void popConnectionMenu();
  void popTypeMenu();
  void present(const std::vector<HeaderMenuItem>& items);
  void fill(QMenu* menu, const std::vector<HeaderMenuItem>& items);

  std::vector<EncodingChoice> encodingChoices_;
  HeaderMenuHost& host_;
  QPointer<HeaderBarView> headerBar_;
  QPointer<QMenu> shownMenu_;
};

}  // namespace quarn
