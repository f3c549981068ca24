#pragma once
// A field's clear button, given when the field first shows. Asking for it loads the style's icon
// (the icon theme's index and an image plugin): milliseconds that a window would otherwise spend
// before its first frame on fields that start hidden (the find bar, the lenses' filters).
class QLineEdit;

namespace quarn {

void enableClearButtonWhenShown(QLineEdit* field);

}  // namespace quarn
