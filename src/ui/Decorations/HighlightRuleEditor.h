#pragma once
// The "Add Highlight Rule" sheet: composes one highlight rule with live feedback on how often it
// matches the start of the current document. The draft, its status and the token and escaping
// arithmetic live in HighlightRuleDraft; this is the window around them. The matches are counted in
// a sample of at most 64 KiB prepared once when the sheet opens, so typing never reads the document.
//
// Window-modal over the window it is presented on (on its own without one). It stays alive while
// open, is deleted when it closes, and hands the finished rule to its callback when Add succeeds.
#include <QDialog>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Decorations/HighlightRuleDraft.h"
#include "platform/NotificationCenter.h"

class QCheckBox;
class QColorDialog;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace quarn {

class HighlightRuleEditor final : public QDialog {
  Q_OBJECT

 public:
  using AddHandler = std::function<void(const DecorationRule&)>;

  static constexpr int kWidth = 440;
  static constexpr int kHeight = 250;
  // Fixed colours of the status line and of a pattern that cannot be used.
  static const QColor kRed;
  static const QColor kGreen;

  // Opens an editor over the parent's window with the document's first bytes as `sample` (only the
  // first 64 KiB are used) and its selected text, and focuses the pattern field.
  static HighlightRuleEditor* present(std::string_view sample, std::string selectionText, QWidget* parent,
                                      AddHandler onAdd);
  // The editors open now.
  static const std::vector<HighlightRuleEditor*>& retained();

  // "#rrggbb" of the colour, or the default colour for one that cannot be converted.
  static std::string hex(const QColor& color);

  ~HighlightRuleEditor() override;

  const HighlightRuleDraft& draft() const { return draft_; }
  const RuleStatus& status() const { return status_; }

  QLineEdit* patternField() const { return patternField_; }
  QLabel* statusLabel() const { return statusLabel_; }
  const std::vector<QToolButton*>& tokenButtons() const { return tokenButtons_; }
  QComboBox* presetMenu() const { return presetMenu_; }
  QPushButton* fromSelectionButton() const { return fromSelectionButton_; }
  QCheckBox* caseToggle() const { return caseToggle_; }
  QCheckBox* underlineToggle() const { return underlineToggle_; }
  QToolButton* colorWell() const { return colorWell_; }
  QPushButton* cancelButton() const { return cancelButton_; }
  QPushButton* addButton() const { return addButton_; }

  // The colours the status and the pattern text are painted in now.
  QColor statusColor() const;
  QColor patternTextColor() const;
  // The colour the well shows.
  QColor wellColor() const;

  // The actions behind the controls.
  void insertToken(size_t index);
  void presetChosen(int index);
  void fromSelection();
  void colorChanged(const QColor& color);
  void add();
  // The colour panel the well opens; its choice becomes the rule's colour.
  QColorDialog* openColorPanel();

 protected:
  bool event(QEvent* event) override;

 private:
  HighlightRuleEditor(std::string_view sample, std::string selectionText, AddHandler onAdd, QWidget* parent);

  void buildControls();
  void showDraft();
  void togglesChanged();
  void validate();
  void applyPatternTone();

  RuleSample sample_;
  std::string selectionText_;
  AddHandler onAdd_;
  HighlightRuleDraft draft_;
  RuleStatus status_;

  QLineEdit* patternField_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  std::vector<QToolButton*> tokenButtons_;
  QComboBox* presetMenu_ = nullptr;
  QPushButton* fromSelectionButton_ = nullptr;
  QCheckBox* caseToggle_ = nullptr;
  QCheckBox* underlineToggle_ = nullptr;
  QToolButton* colorWell_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QPushButton* addButton_ = nullptr;
  NotificationCenter::Token themeChanged_;
};

}  // namespace quarn
