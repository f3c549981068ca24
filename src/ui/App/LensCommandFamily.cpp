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

bool LensCommandFamily::canSwitch(DocumentViewMode mode) const { return window_.lensPresenter().canSwitch(mode); }
void LensCommandFamily::setViewMode(DocumentViewMode mode) { window_.windowLenses().setViewMode(mode); }
void LensCommandFamily::promptTableFilter() { window_.goToHost().promptTableFilter(); }
bool LensCommandFamily::isFollowingLog() const { return window_.lensPresenter().logLens().logView()->following; }
void LensCommandFamily::setFollowingLog(bool following) { window_.lensPresenter().logLens().setFollowing(following); }
void LensCommandFamily::promptLogFilter() { window_.goToHost().promptLogFilter(); }
void LensCommandFamily::clearLogFilter() { window_.windowLenses().logFilter(std::nullopt); }
std::optional<ByteRadix> LensCommandFamily::byteRadix() const { return window_.lensPresenter().byteLens().radix(); }
void LensCommandFamily::setByteRadix(ByteRadix radix) { window_.lensPresenter().byteLens().setRadix(radix); }
bool LensCommandFamily::isByteInsertMode() const { return window_.lensPresenter().byteLens().byteView()->insertMode; }
void LensCommandFamily::toggleByteInsertMode() { window_.lensPresenter().byteLens().toggleInsertMode(); }
std::optional<ByteUnit> LensCommandFamily::byteUnit() const { return window_.lensPresenter().byteLens().unit(); }
void LensCommandFamily::setByteUnit(ByteUnit unit) { window_.windowLenses().setByteUnit(unit); }
std::optional<ByteEndianness> LensCommandFamily::byteEndianness() const {
  return window_.lensPresenter().byteLens().endianness();
}
void LensCommandFamily::setByteEndianness(ByteEndianness endianness) {
  window_.lensPresenter().byteLens().setEndianness(endianness);
}

}  // namespace quarn
