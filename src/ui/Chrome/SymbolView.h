#pragma once
// A symbol image shown at a fixed size in a system colour (the header bar's document icon).
#include <QWidget>
#include <string>

#include "UI/ThemeColor.h"

namespace quarn {

class SymbolView : public QWidget {
  Q_OBJECT

 public:
  SymbolView(QSize size, SystemColor tint, QWidget* parent = nullptr);

  void setSymbol(std::string name);
  const std::string& symbol() const { return symbol_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string symbol_;
  SystemColor tint_;
};

}  // namespace quarn
