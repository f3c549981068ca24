#include "ui/App/WindowContext.h"

#include <QMainWindow>

#include "ui/Lenses/LensPresenter.h"

namespace quarn {

QWidget& WindowContext::widget() const { return *mainWindow_; }

DocumentViewMode WindowContext::viewMode() const { return lensPresenter_->viewMode; }

}  // namespace quarn
