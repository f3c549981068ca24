#pragma once
// Controls shared by the review sheets: their push buttons, and Return pressing the default
// button wherever the focus is inside the review (a focused Cancel does not take Return).
#include <QPushButton>
#include <functional>

class QBoxLayout;

namespace quarn::ReviewControls {

QPushButton* addButton(QBoxLayout* bar, const QString& title, const QString& toolTip, std::function<void()> action);

// Makes the button the default one and presses it on Return and Enter inside the scope.
void makeDefault(QPushButton* button, QWidget* scope);

}  // namespace quarn::ReviewControls
