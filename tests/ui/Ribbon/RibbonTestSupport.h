#pragma once
// Reads a ribbon's views as words, so an expected ribbon reads like the ribbon: a command button
// by its command, the lens switch as "lenses" with its lenses' tooltips, "|" for a separator,
// "More" with its items' titles, and "control" for anything else (a lens's own controls).
#include <QAction>
#include <QMenu>
#include <string>
#include <vector>

#include "ui/Ribbon/RibbonControls.h"

namespace quarn::test {

inline std::string describeRibbon(const std::vector<QWidget*>& views) {
  std::string words;
  for (QWidget* view : views) {
    if (!words.empty()) words += ' ';
    if (auto* more = qobject_cast<RibbonOverflowButton*>(view)) {
      words += "More(";
      for (QAction* item : more->overflowMenu()->actions()) words += item->text().toStdString() + ",";
      words += ")";
    } else if (auto* button = qobject_cast<RibbonIconButton*>(view); button && button->commandID) {
      words += button->commandID->rawValue;
    } else if (qobject_cast<RibbonSeparator*>(view)) {
      words += '|';
    } else if (auto buttons = view->findChildren<RibbonIconButton*>(); !buttons.empty() && isMadeByRibbon(view)) {
      words += "lenses";
      for (RibbonIconButton* lens : buttons) words += ":" + lens->toolTip().toStdString();
    } else {
      words += "control";
    }
  }
  return words;
}

}  // namespace quarn::test
