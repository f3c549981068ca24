/*
 * Checks that rules exist before reading any bytes, then passes the window's text and start offset
 * to the model for matching.
 */
#include "Decorations/RuleDecorationProvider.h"

#include "Decorations/DecorationWindow.h"

namespace quarn {

std::vector<Decoration> RuleDecorationProvider::decorations(ByteRange in) {
  if (model->rules().empty()) return {};
  const DecorationWindow window = DecorationWindow::read(*reader, in);
  if (window.bytes().empty()) return {};
  return model->decorations(window.text(), window.start);
}

}  // namespace quarn
