/*
 * Follows pointers the window fills in and tests none for null, so the part asked for must already
 * be made.
 */
#include "ui/App/WindowContext.h"

#include <QMainWindow>

#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/TextLensMode.h"

namespace quarn {

QWidget& WindowContext::widget() const { return *mainWindow_; }

TextLensBinding& WindowContext::textBinding() const { return lensPresenter_->textLens().binding(); }

DocumentViewMode WindowContext::viewMode() const { return lensPresenter_->viewMode; }

}  // namespace quarn
