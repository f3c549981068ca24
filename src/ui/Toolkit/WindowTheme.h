#pragma once
// Makes the application's windows follow the current palette: the window background takes the
// gutter background, and labels and input fields take the palette's chrome colours when it has
// them. Each field's own look is recorded the first time it is touched, so a palette without
// chrome colours (such as the system one) puts it back exactly. Adopted windows are restyled on
// every theme change, whenever their surroundings change appearance, and when they become active.
//
// Desktop window managers draw the title bars on Linux, so there is no title bar to make
// transparent and no field in it to restyle: windows adopted without controls only get their
// background.
class QWidget;

namespace quarn::WindowTheme {

// Once per window, right after it is built. With controls, the labels and input fields of its
// content are restyled too. Main thread only.
void adopt(QWidget* window, bool controls);

// What the tables hold, for tests. Destroyed windows and fields are never counted.
int adoptedWindowCount();
int controlWindowCount();
int recordedFieldCount();
bool isRecorded(const QWidget* field);

}  // namespace quarn::WindowTheme
