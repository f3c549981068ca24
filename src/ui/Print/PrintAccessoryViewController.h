#pragma once
// The print panel's own tab: what to print (the selection, the current page or the whole
// document) and whether to print line numbers. Every choice is written at once into the job's
// print settings; the tab starts from the selection when there is one, else the current page,
// with line numbers on, whatever was chosen last time. Main thread.
#include <QWidget>
#include <memory>
#include <nlohmann/json_fwd.hpp>

class QCheckBox;
class QRadioButton;

namespace quarn {

class PrintAccessoryViewController : public QWidget {
  Q_OBJECT

 public:
  // Writes the starting settings into the print info while it exists.
  PrintAccessoryViewController(bool hasSelection, std::weak_ptr<nlohmann::json> printInfo, QWidget* parent = nullptr);

  QRadioButton* selectionRadio() const { return selectionRadio_; }
  QRadioButton* currentPageRadio() const { return currentPageRadio_; }
  QRadioButton* wholeDocumentRadio() const { return wholeDocumentRadio_; }
  QCheckBox* lineNumbersCheckbox() const { return lineNumbersCheckbox_; }

 private:
  void scopeChanged(QRadioButton* sender);
  void lineNumbersChanged();

  std::weak_ptr<nlohmann::json> printInfo_;
  QRadioButton* selectionRadio_;
  QRadioButton* currentPageRadio_;
  QRadioButton* wholeDocumentRadio_;
  QCheckBox* lineNumbersCheckbox_;
};

}  // namespace quarn
