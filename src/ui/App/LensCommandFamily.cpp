/*
 * Answers the lens commands by forwarding them, holding no lens state itself. Queries read the
 * lens presenter or its log and byte lenses, while changes go either to those lenses or through
 * the window's lenses. The two filter prompts call the go-to function only when asked, so building
 * this object does not make the host.
 */
#include "ui/App/LensCommandFamily.h"

#include "ui/App/WindowGoToHost.h"
#include "ui/App/WindowLenses.h"
#include "ui/Lenses/ByteLensMode.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/LogLensMode.h"
#include "ui/Lenses/LogView.h"
#include "ui/Rendering/ByteView.h"

namespace quarn {

// The lenses are held by reference and must outlive this object.
LensCommandFamily::LensCommandFamily(WindowLenses& lenses, std::function<WindowGoToHost&()> goTo)
    : lenses_(lenses), goTo_(std::move(goTo)) {}

LensPresenter& LensCommandFamily::presenter() const { return *lenses_.presenter; }

bool LensCommandFamily::canSwitch(DocumentViewMode mode) const { return presenter().canSwitch(mode); }
void LensCommandFamily::setViewMode(DocumentViewMode mode) { lenses_.setViewMode(mode); }
void LensCommandFamily::promptTableFilter() { goTo_().promptTableFilter(); }
bool LensCommandFamily::isFollowingLog() const { return presenter().logLens().logView()->following; }
void LensCommandFamily::setFollowingLog(bool following) { presenter().logLens().setFollowing(following); }
void LensCommandFamily::promptLogFilter() { goTo_().promptLogFilter(); }
// Passing no filter clears it directly, without a prompt or the go-to host.
void LensCommandFamily::clearLogFilter() { lenses_.logFilter(std::nullopt); }
std::optional<ByteRadix> LensCommandFamily::byteRadix() const { return presenter().byteLens().radix(); }
void LensCommandFamily::setByteRadix(ByteRadix radix) { presenter().byteLens().setRadix(radix); }
bool LensCommandFamily::isByteInsertMode() const { return presenter().byteLens().byteView()->insertMode; }
void LensCommandFamily::toggleByteInsertMode() { presenter().byteLens().toggleInsertMode(); }
std::optional<ByteUnit> LensCommandFamily::byteUnit() const { return presenter().byteLens().unit(); }
// Unlike radix and endianness, the unit is read from the byte lens but set through the window's
// lenses.
void LensCommandFamily::setByteUnit(ByteUnit unit) { lenses_.setByteUnit(unit); }
std::optional<ByteEndianness> LensCommandFamily::byteEndianness() const { return presenter().byteLens().endianness(); }
void LensCommandFamily::setByteEndianness(ByteEndianness endianness) {
  presenter().byteLens().setEndianness(endianness);
}

}  // namespace quarn
