/*
 * Makes the widgets of one ribbon build from the slots the plan arranges, measures them, lets the
 * plan pack the leading ones into the width and deletes the ribbon's own widgets that were left
 * out. The finished views can then be read back as button states and put into a layout key, which
 * is how a new build is compared with an earlier one. The ribbon's own widgets come back without a
 * parent, so the caller must either install the views or pass them to discard.
 */
#include "ui/Ribbon/RibbonBuilder.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <algorithm>

#include "Commands/CommandRegistry.h"
#include "Commands/RibbonPlan.h"
#include "ui/Ribbon/RibbonControls.h"

namespace quarn {

namespace {

constexpr int kLensSwitchSpacing = 2;

// The width the view asks for within its limits, as the strip's layout will give it.
double fittingWidth(const QWidget* view) {
  // A widget with no layout and no hint of its own reports an invalid size, hence the second
  // question. A hint of 200 on a control with a maximum width of 150 counts as 150, and a hint of
  // -1 is raised to the minimum width.
  QSize hint = view->sizeHint();
  if (!hint.isValid()) hint = view->minimumSizeHint();
  return std::clamp(hint.width(), view->minimumWidth(), view->maximumWidth());
}

RibbonIconButton* commandButton(const Command& command, bool toggle, const std::function<void()>& onAction) {
  auto* button = new RibbonIconButton;
  setMadeByRibbon(button);
  button->commandID = command.id;
  // The command as it was when the ribbon was built, asked again at the click.
  button->onClick = [command, onAction] {
    // The button may still look enabled from the last build, so a click that comes too late does
    // nothing and skips onAction too.
    if (!command.isEnabled()) return;
    command.run();
    // Comes after the command, so that whatever it refreshes sees the state the command left.
    if (onAction) onAction();
  };
  button->setToolTip(QString::fromStdString(command.currentTitle()));
  button->setEnabled(command.isEnabled());
  std::optional<std::string> symbol = command.symbolName;
  // The command's own symbol wins over the table kept by command id; with neither, setSymbol shows
  // the title as text.
  if (!symbol) {
    const auto& symbols = RibbonModel::commandSymbols();
    if (auto found = symbols.find(command.id.rawValue); found != symbols.end()) symbol = found->second;
  }
  button->setSymbol(symbol, command.title);
  if (toggle) {
    // The meaning goes first because setActive announces a change only for buttons that are not
    // plain actions.
    button->setActiveMeaning(RibbonIconButton::ActiveMeaning::toggle);
    button->setActive(command.isOn ? command.isOn() : false);
  }
  return button;
}

QWidget* lensSwitch(const std::vector<RibbonLens>& lenses, DocumentViewMode current,
                    const std::function<void(DocumentViewMode)>& onSwitch) {
  auto* stack = new QWidget;
  setMadeByRibbon(stack);
  auto* layout = new QHBoxLayout(stack);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kLensSwitchSpacing);
  for (const RibbonLens& lens : lenses) {
    auto* button = new RibbonIconButton(stack);
    button->onClick = [onSwitch, mode = lens.mode] {
      if (onSwitch) onSwitch(mode);
    };
    button->setToolTip(QString::fromStdString(lens.title));
    button->setSymbol(lens.symbolName, lens.title);
    button->setActiveMeaning(RibbonIconButton::ActiveMeaning::selection);
    button->setActive(lens.mode == current);
    layout->addWidget(button);
  }
  return stack;
}

}  // namespace

RibbonViews RibbonBuilder::build(const std::vector<RibbonEntry>& entries) const {
  // The plan is told how many lens controls there are, and its slots refer to them by index, so
  // lensControls must stay as it is until every slot has been turned into a view.
  const RibbonGroups groups = RibbonPlan::arrange(entries, registry, lensControls.size());
  auto make = [this](const RibbonSlot& slot) -> QWidget* {
    switch (slot.kind) {
      case RibbonSlot::Kind::command: return commandButton(*slot.command, false, onAction);
      case RibbonSlot::Kind::toggle: return commandButton(*slot.command, true, onAction);
      case RibbonSlot::Kind::lensSwitch: return lensSwitch(slot.lenses, currentViewMode, onSwitch);
      case RibbonSlot::Kind::lensControl: return lensControls[slot.control];
      case RibbonSlot::Kind::separator: break;
    }
    auto* separator = new RibbonSeparator;
    setMadeByRibbon(separator);
    return separator;
  };

  RibbonViews views;
  std::vector<double> trailingWidths;
  // The trailing group is made first and kept whole: its widths are an input to packing, which
  // here leaves out leading views only.
  for (const RibbonSlot& slot : groups.trailing) {
    views.trailing.push_back(make(slot));
    trailingWidths.push_back(fittingWidth(views.trailing.back()));
  }
  std::vector<QWidget*> leading;
  std::vector<double> widths;
  for (const RibbonSlot& slot : groups.leading) {
    leading.push_back(make(slot));
    widths.push_back(fittingWidth(leading.back()));
  }
  const RibbonPlan::Packing packing =
      RibbonPlan::pack(groups.leading, widths, trailingWidths, availableWidth, maxVisibleActions);
  // Packing names the leading views by index. With four made and 0, 1 and 3 shown, number 2 is
  // deleted below if the ribbon made it; a lens control left out belongs to the lens and survives.
  std::vector<bool> shown(leading.size(), false);
  for (size_t index : packing.shown) {
    shown[index] = true;
    views.leading.push_back(leading[index]);
  }
  for (size_t index = 0; index < leading.size(); ++index) {
    if (!shown[index] && isMadeByRibbon(leading[index])) delete leading[index];
  }
  if (!packing.folded.empty()) {
    auto* more = new RibbonOverflowButton(packing.folded, onAction);
    setMadeByRibbon(more);
    views.leading.push_back(more);
  }
  return views;
}

namespace RibbonViewStates {

std::vector<RibbonActiveState> tree(const std::vector<QWidget*>& views) {
  std::vector<RibbonActiveState> states;
  for (QWidget* view : views) {
    if (!view) continue;
    // Has to be asked before the plain icon button, since the "More" button is one as well and
    // would lose the states of its folded commands.
    if (auto* more = qobject_cast<RibbonOverflowButton*>(view)) {
      std::vector<RibbonActiveState> group{RibbonActiveState::button(more->isActive(), more->isEnabled())};
      group.insert(group.end(), more->foldedItemStates().begin(), more->foldedItemStates().end());
      states.push_back(RibbonActiveState::grouped(std::move(group)));
    } else if (auto* button = qobject_cast<RibbonIconButton*>(view)) {
      states.push_back(RibbonActiveState::button(button->isActive(), button->isEnabled()));
    } else if (auto* stack = qobject_cast<QBoxLayout*>(view->layout())) {
      std::vector<QWidget*> arranged;
      for (int index = 0; index < stack->count(); ++index) {
        if (QWidget* inner = stack->itemAt(index)->widget()) arranged.push_back(inner);
      }
      states.push_back(RibbonActiveState::grouped(tree(arranged)));
    }
  }
  return states;
}

void include(RibbonLayoutKey& key, const RibbonViews& views) {
  const bool overflow = std::any_of(views.leading.begin(), views.leading.end(), [](QWidget* view) {
    return qobject_cast<RibbonOverflowButton*>(view) != nullptr;
  });
  std::vector<RibbonActiveState> states = tree(views.leading);
  std::vector<RibbonActiveState> trailing = tree(views.trailing);
  // Both groups share one list of states. The two counts in the key tell where it divides, so
  // three leading and one trailing differ from two and two.
  states.insert(states.end(), trailing.begin(), trailing.end());
  key.include(int(views.leading.size()), int(views.trailing.size()), overflow, std::move(states));
}

}  // namespace RibbonViewStates

void discard(const RibbonViews& views) {
  for (const std::vector<QWidget*>* group : {&views.leading, &views.trailing}) {
    for (QWidget* view : *group) {
      // Null views fail this test, and deleting a lens switch takes its buttons along as its
      // children.
      if (isMadeByRibbon(view)) delete view;
    }
  }
}

}  // namespace quarn
