/*
 * Shows the print choices as three radio buttons and a checkbox and keeps a shared JSON object in
 * step with them. The constructor writes the starting settings; after that each click decodes the
 * JSON, replaces the one value it stands for and encodes both again. The JSON is held weakly, so a
 * click after its owner has let go changes nothing.
 */
#include "ui/Print/PrintAccessoryViewController.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "Print/PrintSettings.h"

namespace quarn {

PrintAccessoryViewController::PrintAccessoryViewController(bool hasSelection, std::weak_ptr<nlohmann::json> printInfo,
                                                           QWidget* parent)
    : QWidget(parent),
      printInfo_(std::move(printInfo)),
      selectionRadio_(new QRadioButton("Selection", this)),
      currentPageRadio_(new QRadioButton("Current page", this)),
      wholeDocumentRadio_(new QRadioButton("Whole document", this)),
      lineNumbersCheckbox_(new QCheckBox("Line numbers", this)) {
  // The tab's title in the print panel.
  setWindowTitle("Document");
  // Written before any click, so that a job started with the tab untouched already has these
  // values. The widgets below are set to the same ones by hand and must stay in agreement.
  if (auto info = printInfo_.lock())
    PrintSettings{hasSelection ? PrintScope::selection : PrintScope::currentPage, true}.encode(*info);

  auto* stack = new QVBoxLayout(this);
  stack->setSpacing(8);
  stack->setContentsMargins(20, 16, 20, 16);
  selectionRadio_->setToolTip(hasSelection ? "Print only the selected text"
                                           : "Print only the selected text \u2014 select something first");
  selectionRadio_->setEnabled(hasSelection);
  currentPageRadio_->setToolTip("Print just the page of the document you are looking at");
  wholeDocumentRadio_->setToolTip("Print the entire file \u2014 this can be a lot of pages");
  (hasSelection ? selectionRadio_ : currentPageRadio_)->setChecked(true);
  lineNumbersCheckbox_->setChecked(true);
  lineNumbersCheckbox_->setToolTip("Print the gutter's line numbers alongside the text");
  // One parent makes the radios one exclusive group.
  for (QRadioButton* radio : {selectionRadio_, currentPageRadio_, wholeDocumentRadio_}) {
    stack->addWidget(radio);
    // clicked, unlike toggled, is not emitted by setChecked, and a switch between two radios
    // reports only the one that was pressed.
    connect(radio, &QRadioButton::clicked, this, [this, radio] { scopeChanged(radio); });
  }
  stack->addWidget(lineNumbersCheckbox_);
  stack->addStretch(1);
  connect(lineNumbersCheckbox_, &QCheckBox::clicked, this, [this] { lineNumbersChanged(); });
}

void PrintAccessoryViewController::scopeChanged(QRadioButton* sender) {
  auto info = printInfo_.lock();
  if (!info) return;
  const PrintScope scope = sender == selectionRadio_       ? PrintScope::selection
                           : sender == wholeDocumentRadio_ ? PrintScope::wholeDocument
                                                           : PrintScope::currentPage;
  // The line number choice is read back from the JSON, so that a change of scope carries it over.
  PrintSettings{scope, PrintSettings::decode(*info).showLineNumbers}.encode(*info);
}

void PrintAccessoryViewController::lineNumbersChanged() {
  auto info = printInfo_.lock();
  if (!info) return;
  PrintSettings{PrintSettings::decode(*info).scope, lineNumbersCheckbox_->isChecked()}.encode(*info);
}

}  // namespace quarn
