/*
 * Lists commands in a picker panel and runs the chosen one. The model and the delegate last as
 * long as the controller, while the panel is created at the first present and again if it has
 * since been destroyed. Each query goes through reload, which filters the registry's commands,
 * refills the model and selects the first row; Return goes to runSelected. The registry is locked
 * anew at each use, so once it is gone the palette lists nothing on the next reload and runs
 * nothing.
 */
#include "ui/Commands/CommandPaletteController.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <cmath>

#include "Commands/CommandPalette.h"
#include "ui/Chrome/ChromeStyle.h"
#include "ui/Commands/PickerPanel.h"
#include "ui/Commands/PickerRows.h"
#include "ui/Commands/QtKeyChord.h"

namespace quarn {

// The palette's rows: the command, its second text and its chord as shown.
class CommandRowsModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  enum Role { detailRole = Qt::UserRole, shortcutRole, enabledRole };

  // The three vectors run in parallel: row i of the list is entry i in each, which data relies on.
  // Filling them between the begin and end of the reset keeps views from reading while their
  // lengths differ.
  void reset(std::vector<Command> commands, const Keymap& keymap) {
    beginResetModel();
    commands_ = std::move(commands);
    details_.clear();
    shortcuts_.clear();
    for (const Command& command : commands_) {
      details_.push_back(
          QString::fromStdString(command.subtitle ? *command.subtitle : CommandPalette::category(command.id)));
      const std::optional<KeyChord> chord = keymap.chord(command.id);
      shortcuts_.push_back(chord ? QtKeyChord::displayString(*chord) : QString());
    }
    endResetModel();
  }

  const std::vector<Command>& commands() const { return commands_; }

  // A valid parent is a row of this flat list, and rows have no children.
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(commands_.size()); }

  // The title and the enabled state are asked of the command each time a row is drawn.
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= int(commands_.size())) return {};
    const Command& command = commands_[size_t(index.row())];
    switch (role) {
      case Qt::DisplayRole: return QString::fromStdString(command.currentTitle());
      case detailRole: return details_[size_t(index.row())];
      case shortcutRole: return shortcuts_[size_t(index.row())];
      case enabledRole: return command.isEnabled();
      default: return {};
    }
  }

 private:
  std::vector<Command> commands_;
  std::vector<QString> details_;
  std::vector<QString> shortcuts_;
};

// Title, then the detail (the part that gives way), then the chord against the right edge.
class CommandRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return {option.rect.width(), PickerPanel::kRowHeight};
  }

  // The area shrinks from both sides as parts are drawn: the chord takes its width from the right,
  // the title from the left, and the detail gets what remains. With a content width of 400, a
  // spacing of 8, a chord of 40 and a title of 150, the detail has 400 - 48 - 158 = 194.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QWidget* widget = option.widget;
    const bool enabled = index.data(CommandRowsModel::enabledRole).toBool();
    PickerRows::paintBackground(*painter, option);
    QRect area = PickerRows::contentRect(option.rect);

    const QString shortcut = index.data(CommandRowsModel::shortcutRole).toString();
    const QFont shortcutFont = PickerRows::monospacedFont(12);
    // Rounded up, so that 31.2 reserves 32 and the title's area does not cut into the chord.
    // Measuring for the paint device keeps the width right at its resolution.
    const int shortcutWidth =
        int(std::ceil(QFontMetricsF(shortcutFont, painter->device()).horizontalAdvance(shortcut)));
    PickerRows::drawText(*painter, area, shortcut, shortcutFont,
                         ChromeStyle::color(enabled ? SystemColor::secondaryLabel : SystemColor::tertiaryLabel, widget),
                         Qt::AlignRight, Qt::ElideNone);
    // Without a chord no spacing is taken off either, and the text may run to the right edge.
    if (!shortcut.isEmpty()) area.setRight(area.right() - shortcutWidth - PickerRows::kSpacing);

    const QFont titleFont = ChromeStyle::font(13);
    const QString title = index.data(Qt::DisplayRole).toString();
    const int titleWidth = PickerRows::drawLeadingText(
        *painter, area, title, titleFont,
        ChromeStyle::color(enabled ? SystemColor::label : SystemColor::tertiaryLabel, widget));
    area.setLeft(area.left() + titleWidth + PickerRows::kSpacing);
    PickerRows::drawText(*painter, area, index.data(CommandRowsModel::detailRole).toString(), ChromeStyle::font(11),
                         ChromeStyle::color(SystemColor::secondaryLabel, widget), Qt::AlignLeft, Qt::ElideRight);
  }
};

CommandPaletteController::CommandPaletteController(QObject* parent)
    : QObject(parent),
      beep([] { QApplication::beep(); }),
      model_(new CommandRowsModel(this)),
      delegate_(new CommandRowDelegate(this)) {}

// The panel belongs to the window but calls back into the controller.
CommandPaletteController::~CommandPaletteController() { delete panel_.data(); }

const std::vector<Command>& CommandPaletteController::results() const { return model_->commands(); }

CommandPaletteController::RowTexts CommandPaletteController::rowTexts(int row) const {
  // Goes through the same roles the delegate draws from. A row out of range gives an invalid
  // index, whose data is empty, so the texts come back empty and enabled is false.
  const QModelIndex index = model_->index(row, 0);
  return {index.data(Qt::DisplayRole).toString(), index.data(CommandRowsModel::detailRole).toString(),
          index.data(CommandRowsModel::shortcutRole).toString(), index.data(CommandRowsModel::enabledRole).toBool()};
}

void CommandPaletteController::present(QWidget* window, std::weak_ptr<const CommandRegistry> registry, Keymap keymap) {
  // Stored before the reload at the end, which reads both.
  registry_ = std::move(registry);
  keymap_ = std::move(keymap);
  // The QPointer turns null when the panel is destroyed elsewhere, so this test covers both the
  // first use and a lost panel.
  if (!panel_) {
    panel_ = new PickerPanel(model_, delegate_);
    panel_->onQueryChanged = [this](const QString& query) { reload(query); };
    panel_->onReturn = [this] { runSelected(); };
  }
  panel_->present(window, QString::fromUtf8(kPlaceholder));
  // Filled explicitly instead of waiting for onQueryChanged: the registry or the keymap may be new
  // even when the query text is the same as before.
  reload(QString());
}

void CommandPaletteController::reload(const QString& query) {
  // The shared pointer is held until the function ends, so the registry cannot go away while its
  // commands are being filtered.
  const std::shared_ptr<const CommandRegistry> registry = registry_.lock();
  model_->reset(
      registry ? CommandPalette::results(registry->allCommands(), query.toStdString()) : std::vector<Command>(),
      keymap_);
  // -1 stands for no selection when nothing matches; runSelected turns a negative row away.
  panel_->selectRow(model_->rowCount(QModelIndex()) > 0 ? 0 : -1);
}

void CommandPaletteController::runSelected() {
  const int row = panel_->selectedRow();
  const std::vector<Command>& commands = model_->commands();
  if (row < 0 || row >= int(commands.size())) return;
  // Asked at the moment of Return, as the state may have changed since the row was drawn.
  if (!commands[size_t(row)].isEnabled()) {
    if (beep) beep();
    return;
  }
  panel_->dismiss();
  // The identifier is copied into the callback because the model's commands may be replaced before
  // it runs. With the controller as context, Qt drops the call if the controller is destroyed
  // first.
  QTimer::singleShot(0, this, [this, id = commands[size_t(row)].id] {
    if (const std::shared_ptr<const CommandRegistry> registry = registry_.lock()) registry->run(id);
  });
}

}  // namespace quarn
