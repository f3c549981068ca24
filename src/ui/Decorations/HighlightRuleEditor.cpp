/*
 * Edits one highlight rule in a dialog, checks it against a sample text and hands the finished
 * rule to the caller. draft_ is the state behind the controls: typing, tokens, presets, the
 * selected text and the toggles write to it and then call validate. That stores the draft's
 * status_ and shows it through the status label, the Add button and the pattern's colour. add
 * builds the rule from the same draft, passes it to onAdd_ and closes the dialog. Open editors are
 * also entered in one list shared by the program.
 */
#include "ui/Decorations/HighlightRuleEditor.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "UI/Theme.h"
#include "ui/Toolkit/EditorFont.h"
#include "ui/Toolkit/SystemFonts.h"
#include "ui/Toolkit/ThemeColors.h"
#include "ui/Toolkit/WindowTheme.h"

namespace quarn {

const QColor HighlightRuleEditor::kRed(0xe5, 0x39, 0x35);
const QColor HighlightRuleEditor::kGreen(0x2e, 0xa0, 0x43);

namespace {

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

QFont captionFont(QFont::Weight weight) {
  QFont font = SystemFonts::font(11);
  font.setWeight(weight);
  return font;
}

// A label painted in a colour chosen when painting: the palette's placeholder colour for
// secondary text, or a fixed one. The window's theming sets label palettes, which must not
// override the status colours.
class ToneLabel final : public QLabel {
 public:
  using QLabel::QLabel;

  void setTone(RuleStatus::Tone tone) {
    if (tone_ == tone) return;
    tone_ = tone;
    update();
  }
  QColor color() const {
    switch (tone_) {
      case RuleStatus::Tone::red: return HighlightRuleEditor::kRed;
      case RuleStatus::Tone::green: return HighlightRuleEditor::kGreen;
      case RuleStatus::Tone::secondary: break;
    }
    // Read from the palette at each paint, so secondary text follows a theme change without a new
    // call to setTone.
    return palette().color(QPalette::PlaceholderText);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QPalette colored = palette();
    // The colour goes into a copy; the label's own palette stays as the theming set it.
    colored.setColor(QPalette::WindowText, color());
    style()->drawItemText(&painter, contentsRect(), int(alignment()), colored, isEnabled(),
                          fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()),
                          QPalette::WindowText);
  }

 private:
  RuleStatus::Tone tone_ = RuleStatus::Tone::secondary;
};

// The colour well: a rounded swatch of the rule's colour as the theme shows it.
class ColorWell final : public QToolButton {
 public:
  // Takes a function rather than a colour: the well asks for it at each paint, so update() is
  // enough after a change.
  explicit ColorWell(std::function<QColor()> color) : color_(std::move(color)) {}

  QColor color() const { return color_(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(isDown() ? 0.5f : 0.25f);
    painter.setPen(border);
    painter.setBrush(palette().color(QPalette::Button));
    painter.drawRoundedRect(frame, 4, 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color());
    // In the 44 by 22 well the frame is 43 by 21 and the swatch inside it 37 by 15.
    painter.drawRoundedRect(frame.adjusted(3, 3, -3, -3), 2, 2);
  }

 private:
  std::function<QColor()> color_;
};

// The pointers do not own the editors. An editor has to leave the list before it is gone, or
// retained would hand out a dangling pointer.
std::vector<HighlightRuleEditor*>& openEditors() {
  static std::vector<HighlightRuleEditor*> editors;
  return editors;
}

}  // namespace

HighlightRuleEditor* HighlightRuleEditor::present(std::string_view sample, std::string selectionText, QWidget* parent,
                                                  AddHandler onAdd) {
  QWidget* window = parent ? parent->window() : nullptr;
  auto* editor = new HighlightRuleEditor(sample, std::move(selectionText), std::move(onAdd), window);
  // Closing deletes the editor, so the returned pointer must not be used after that.
  editor->setAttribute(Qt::WA_DeleteOnClose);
  openEditors().push_back(editor);
  // Takes the editor off the list as soon as it is accepted or rejected, ahead of its deletion.
  connect(editor, &QDialog::finished, editor, [editor] { std::erase(openEditors(), editor); });
  editor->patternField_->setFocus();
  // open makes the dialog modal to its window. Without a window there is nothing to block, and it
  // is shown as a plain one.
  if (window) {
    editor->open();
  } else {
    editor->show();
  }
  return editor;
}

const std::vector<HighlightRuleEditor*>& HighlightRuleEditor::retained() { return openEditors(); }

std::string HighlightRuleEditor::hex(const QColor& color) {
  // An invalid colour has no components to convert and gets the draft's answer for no colour.
  if (!color.isValid()) return HighlightRuleDraft::hex(std::nullopt);
  return HighlightRuleDraft::hex(ThemeColors::fromQColor(color));
}

HighlightRuleEditor::HighlightRuleEditor(std::string_view sample, std::string selectionText, AddHandler onAdd,
                                         QWidget* parent)
    : QDialog(parent), sample_(sample), selectionText_(std::move(selectionText)), onAdd_(std::move(onAdd)) {
  setWindowTitle(QStringLiteral("Add Highlight Rule"));
  setFixedSize(kWidth, kHeight);
  // The controls must exist before showDraft and validate, which use them without a check.
  buildControls();
  showDraft();
  validate();
  WindowTheme::adopt(this, true);
  // Repeated after adopt, since the theming may have restyled the field that validate coloured.
  applyPatternTone();
  // The window's theming restyles the pattern field on a theme change; its colour goes back on
  // once that is done.
  themeChanged_ = NotificationCenter::defaultCenter().addObserver(std::string(kThemeChangedNotification),
                                                                  [this](const Notification&) {
                                                                    // The editor is the timer's context, so the call is
                                                                    // dropped if the editor is destroyed first.
                                                                    QTimer::singleShot(0, this, [this] {
                                                                      applyPatternTone();
                                                                      update();
                                                                    });
                                                                  });
}

// An editor deleted while showing, for instance with its parent, emits no finished signal, so it
// leaves the list here. Erasing a pointer already taken off does nothing.
HighlightRuleEditor::~HighlightRuleEditor() { std::erase(openEditors(), this); }

void HighlightRuleEditor::buildControls() {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(16, 16, 16, 16);
  stack->setSpacing(8);

  auto* caption = new ToneLabel(QStringLiteral("Pattern"));
  caption->setFont(captionFont(QFont::DemiBold));
  stack->addWidget(caption);

  patternField_ = new QLineEdit;
  patternField_->setPlaceholderText(QStringLiteral("regular expression"));
  patternField_->setFont(EditorFont::font());
  stack->addWidget(patternField_);
  // setText does not emit this signal, so methods that set the field's text write the draft and
  // validate themselves.
  connect(patternField_, &QLineEdit::textEdited, this, [this](const QString& text) {
    draft_.pattern = text.toStdString();
    validate();
  });
  // Return with Add disabled only validates; with Add enabled the dialog presses it.
  connect(patternField_, &QLineEdit::returnPressed, this, [this] { validate(); });

  auto* tokens = new QHBoxLayout;
  tokens->setSpacing(4);
  const auto& tokenList = HighlightRuleDraft::tokens();
  for (size_t i = 0; i < tokenList.size(); ++i) {
    auto* button = new QToolButton;
    button->setText(qs(tokenList[i].label));
    button->setToolTip(qs(tokenList[i].hint));
    button->setFont(EditorFont::font());
    // The pattern field keeps the keyboard, so the token lands at its caret.
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The index is captured by value and looked up again in the same token list on a click.
    connect(button, &QToolButton::clicked, this, [this, i] { insertToken(i); });
    tokens->addWidget(button);
    tokenButtons_.push_back(button);
  }
  stack->addLayout(tokens);

  auto* presetRow = new QHBoxLayout;
  presetRow->setSpacing(10);
  presetMenu_ = new QComboBox;
  // Item 0 is a title, not a preset, so the preset at position k is item k + 1.
  presetMenu_->addItem(QStringLiteral("Insert preset\u2026"));
  for (const auto& preset : HighlightRuleDraft::presets()) presetMenu_->addItem(qs(preset.label));
  presetMenu_->setToolTip(QStringLiteral("Replace the pattern with a ready-made one (URL, number, TODO, \u2026)"));
  // activated reports the user's choices and not setCurrentIndex, so presetChosen can go back to
  // the title without calling itself.
  connect(presetMenu_, &QComboBox::activated, this, &HighlightRuleEditor::presetChosen);
  presetRow->addWidget(presetMenu_);
  fromSelectionButton_ = new QPushButton(QStringLiteral("From Selection"));
  // Push buttons in a dialog are auto-default, and one holding the focus would take Return from
  // Add. Cancel turns it off for the same reason.
  fromSelectionButton_->setAutoDefault(false);
  const bool hasSelection = !selectionText_.empty();
  fromSelectionButton_->setEnabled(hasSelection);
  fromSelectionButton_->setToolTip(
      hasSelection
          ? QStringLiteral("Use the selected text as the pattern, escaped so it matches literally")
          : QStringLiteral("Use the selected text as the pattern \u2014 select something in the document first"));
  connect(fromSelectionButton_, &QPushButton::clicked, this, &HighlightRuleEditor::fromSelection);
  presetRow->addWidget(fromSelectionButton_);
  presetRow->addStretch(1);
  stack->addLayout(presetRow);

  auto* switches = new QHBoxLayout;
  switches->setSpacing(12);
  caseToggle_ = new QCheckBox(QStringLiteral("Ignore case"));
  caseToggle_->setToolTip(QStringLiteral("Match regardless of upper- or lower-case"));
  underlineToggle_ = new QCheckBox(QStringLiteral("Underline"));
  underlineToggle_->setToolTip(QStringLiteral("Underline each match as well as coloring it"));
  connect(caseToggle_, &QCheckBox::toggled, this, &HighlightRuleEditor::togglesChanged);
  connect(underlineToggle_, &QCheckBox::toggled, this, &HighlightRuleEditor::togglesChanged);
  colorWell_ = new ColorWell([this] { return wellColor(); });
  colorWell_->setFixedSize(44, 22);
  colorWell_->setToolTip(QStringLiteral("Pick the color this rule paints its matches"));
  connect(colorWell_, &QToolButton::clicked, this, &HighlightRuleEditor::openColorPanel);
  switches->addWidget(caseToggle_);
  switches->addWidget(underlineToggle_);
  switches->addStretch(1);
  switches->addWidget(colorWell_);
  stack->addLayout(switches);

  auto* status = new ToneLabel;
  status->setFont(captionFont(QFont::Normal));
  // This must stay a ToneLabel: validate and statusColor cast the pointer down without a check.
  statusLabel_ = status;
  stack->addWidget(statusLabel_);

  stack->addStretch(1);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(10);
  buttons->addStretch(1);
  cancelButton_ = new QPushButton(QStringLiteral("Cancel"));
  cancelButton_->setAutoDefault(false);
  connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
  addButton_ = new QPushButton(QStringLiteral("Add"));
  addButton_->setToolTip(QStringLiteral("Add this rule \u2014 matching text is highlighted in every open view"));
  addButton_->setDefault(true);
  connect(addButton_, &QPushButton::clicked, this, &HighlightRuleEditor::add);
  buttons->addWidget(cancelButton_);
  buttons->addWidget(addButton_);
  stack->addLayout(buttons);
}

void HighlightRuleEditor::showDraft() {
  patternField_->setText(QString::fromStdString(draft_.pattern));
  for (QCheckBox* toggle : {caseToggle_, underlineToggle_}) {
    // togglesChanged reads both boxes. With both draft values true, ticking the first box
    // unblocked would store the second, still unticked, as false and lose the draft's underline.
    QSignalBlocker quiet(toggle);
    toggle->setChecked(toggle == caseToggle_ ? draft_.caseInsensitive : draft_.underline);
  }
  colorWell_->update();
}

void HighlightRuleEditor::togglesChanged() {
  draft_.caseInsensitive = caseToggle_->isChecked();
  draft_.underline = underlineToggle_->isChecked();
  validate();
}

void HighlightRuleEditor::validate() {
  // Stored before anything is shown, because applyPatternTone reads status_ here and again on
  // later theme changes.
  status_ = draft_.status(sample_);
  statusLabel_->setText(QString::fromStdString(status_.text()));
  static_cast<ToneLabel*>(statusLabel_)->setTone(status_.tone());
  addButton_->setEnabled(status_.canAdd());
  applyPatternTone();
}

void HighlightRuleEditor::applyPatternTone() {
  // Appended to whatever style the window's theming gave the field, and taken off again the same
  // way, so the theming's own style is kept.
  static const QString kWrong = QStringLiteral("\nQLineEdit { color: %1; }").arg(kRed.name());
  QString sheet = patternField_->styleSheet();
  // Taken out before it may be added, so repeated calls leave at most one copy in the sheet.
  sheet.remove(kWrong);
  if (status_.patternIsWrong()) sheet += kWrong;
  // Setting a sheet makes Qt restyle the field even when the text is the same, and this runs on
  // each edit.
  if (sheet != patternField_->styleSheet()) patternField_->setStyleSheet(sheet);
}

bool HighlightRuleEditor::event(QEvent* event) {
  const bool handled = QDialog::event(event);
  // The window's theming restyles its fields on these before the window sees them.
  if (event->type() == QEvent::WindowActivate || event->type() == QEvent::PaletteChange) applyPatternTone();
  return handled;
}

QColor HighlightRuleEditor::statusColor() const { return static_cast<const ToneLabel*>(statusLabel_)->color(); }

QColor HighlightRuleEditor::patternTextColor() const {
  // A style sheet's colour reaches the palette when the widget is polished, which may not have
  // happened before it is first shown.
  patternField_->ensurePolished();
  return patternField_->palette().color(QPalette::Text);
}

QColor HighlightRuleEditor::wellColor() const {
  return ThemeColors::resolve(Theme::color(ruleColor(draft_.colorHex)), colorWell_);
}

void HighlightRuleEditor::insertToken(size_t index) {
  const auto& tokens = HighlightRuleDraft::tokens();
  if (index >= tokens.size()) return;
  const HighlightRuleDraft::Token& token = tokens[index];
  // Stays empty when the field does not have the dialog's focus; the token then goes to the end of
  // the text.
  std::optional<FieldSelection> selection;
  if (focusWidget() == patternField_) {
    const bool selected = patternField_->hasSelectedText();
    // selectionStart is -1 without a selection, so the caret's position is used with a length of
    // 0.
    selection = FieldSelection{selected ? patternField_->selectionStart() : patternField_->cursorPosition(),
                               selected ? patternField_->selectionLength() : 0};
  }
  // Qualified because the method hides the free function of the same name. The text is passed as
  // UTF-16, so its positions count the same units as the field's.
  const TokenInsertion inserted = quarn::insertToken(patternField_->text().toStdU16String(), selection, token);
  // Through the field's own editing, so its undo takes the token back.
  if (selection && selection->length > 0) {
    patternField_->setSelection(int(selection->start), int(selection->length));
  } else {
    patternField_->setCursorPosition(selection ? int(selection->start) : int(patternField_->text().size()));
  }
  // insert replaces whatever is selected, which is why the selection was set again above.
  patternField_->insert(qs(token.insert));
  // insert leaves the caret behind the new text, so the computed position has to be set after it.
  patternField_->setCursorPosition(int(inserted.caret));
  draft_.pattern = patternField_->text().toStdString();
  validate();
}

void HighlightRuleEditor::presetChosen(int index) {
  const auto& presets = HighlightRuleDraft::presets();
  // With 3 presets, item 3 reads position 2; the title at 0 is ignored.
  if (index < 1 || index > int(presets.size())) return;
  draft_.pattern = std::string(presets[size_t(index - 1)].pattern);
  patternField_->setText(QString::fromStdString(draft_.pattern));
  // Back to the title, so the box reads as a menu and not as the pattern's current value.
  presetMenu_->setCurrentIndex(0);
  validate();
  // Gives the keyboard back to the pattern, so the preset can be edited straight away.
  patternField_->setFocus();
}

void HighlightRuleEditor::fromSelection() {
  if (selectionText_.empty()) return;
  // The draft gets the escaped text, so that, not the raw selection, is what validate checks and
  // add uses.
  draft_.pattern = escapedAsLiteral(selectionText_);
  patternField_->setText(QString::fromStdString(draft_.pattern));
  validate();
}

// Needs no validate call: the new colour is shown by repainting the well, which reads the draft
// through wellColor.
void HighlightRuleEditor::colorChanged(const QColor& color) {
  draft_.colorHex = hex(color);
  colorWell_->update();
}

QColorDialog* HighlightRuleEditor::openColorPanel() {
  auto* panel = new QColorDialog(wellColor(), this);
  panel->setAttribute(Qt::WA_DeleteOnClose);
  // colorSelected comes when the user confirms, so cancelling the panel leaves the draft as it
  // was.
  connect(panel, &QColorDialog::colorSelected, this, &HighlightRuleEditor::colorChanged);
  // open returns at once. The panel deletes itself on closing, which limits how long the returned
  // pointer is good.
  panel->open();
  return panel;
}

void HighlightRuleEditor::add() {
  std::optional<DecorationRule> rule = draft_.rule(sample_);
  // No rule could be made from the draft: the status is refreshed and the dialog stays open for
  // another try.
  if (!rule) {
    validate();
    return;
  }
  // Called before accept, which closes the dialog and so starts its deletion.
  if (onAdd_) onAdd_(*rule);
  accept();
}

}  // namespace quarn
