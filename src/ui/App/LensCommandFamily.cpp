#include "ui/App/LensCommandFamily.h"

#include "ui/App/MainWindowController.h"
#include "ui/App/WindowGoToHost.h"
#include "ui/App/WindowLenses.h"
#include "ui/Lenses/ByteLensMode.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/LogLensMode.h"
#include "ui/Lenses/LogView.h"
#include "ui/Rendering/ByteView.h"

namespace quarn {

bool LensCommandFamily::canSwitch(DocumentViewMode mode) const { return window_.lenses().canSwitch(mode); }
void LensCommandFamily::setViewMode(DocumentViewMode mode) { window_.lensArea().setViewMode(mode); }
void LensCommandFamily::promptTableFilter() { window_.goTo().promptTableFilter(); }
bool LensCommandFamily::isFollowingLog() const { return window_.lenses().logLens().logView()->following; }
void LensCommandFamily::setFollowingLog(bool following) { window_.lenses().logLens().setFollowing(following); }
void LensCommandFamily::promptLogFilter() { window_.goTo().promptLogFilter(); }
void LensCommandFamily::clearLogFilter() { window_.lensArea().logFilter(std::nullopt); }
std::optional<ByteRadix> LensCommandFamily::byteRadix() const { return window_.lenses().byteLens().radix(); }
void LensCommandFamily::setByteRadix(ByteRadix radix) { window_.lenses().byteLens().setRadix(radix); }
bool LensCommandFamily::isByteInsertMode() const { return window_.lenses().byteLens().byteView()->insertMode; }
void LensCommandFamily::toggleByteInsertMode() { window_.lenses().byteLens().toggleInsertMode(); }
std::optional<ByteUnit> LensCommandFamily::byteUnit() const { return window_.lenses().byteLens().unit(); }
void LensCommandFamily::setByteUnit(ByteUnit unit) { window_.lensArea().setByteUnit(unit); }
std::optional<ByteEndianness> LensCommandFamily::byteEndianness() const {
  return window_.lenses().byteLens().endianness();
}
void LensCommandFamily::setByteEndianness(ByteEndianness endianness) {
  window_.lenses().byteLens().setEndianness(endianness);
}

}  // namespace quarn
