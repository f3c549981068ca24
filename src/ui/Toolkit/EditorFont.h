#pragma once
// The editor font in Qt. A family is used only when it is installed and fixed-pitch; Qt would
// quietly substitute another family for a missing one, so the family Qt actually picked is
// compared with the one asked for. Otherwise the system's fixed font takes its place at the same
// size (the stored default "Menlo" does not exist on Linux, so that is the usual case). Sizes are
// points.
#include <QFont>
#include <string>

#include "UI/Theme.h"

namespace quarn::EditorFont {

// The font for a family and size, and whether the family was taken as asked.
QFont fontFor(const std::string& family, double pointSize, bool* tookFamily = nullptr);
EditorFontMetrics measure(const QFont& font);

// Makes Theme measure with Qt; call once the QApplication exists.
void install();
// The font Theme measured last (the system fixed font before install()).
QFont font();

}  // namespace quarn::EditorFont
