// The window's text lens binding (the highlight provider, decorations, change bars, highlight
// rules, sticky header lines, folds and outline mode in the editor), which the text lens owns: the
// window as the binding's host.
#include "Settings/AppSettings.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/MainWindowControllerState.h"
#include "ui/App/WindowChrome.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowLenses.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/TextLensBinding.h"
#include "ui/Lenses/TextLensMode.h"

namespace quarn {

// The window as its text lens binding sees it; owned by the window, and outlives the text lens
// that holds the binding.
class MainWindowController::TextLensWindowHost final : public TextLensHost, public WindowDocumentListener {
 public:
  explicit TextLensWindowHost(MainWindowController& window) : window_(window) {}

  DocumentViewMode viewMode() const override { return window_.viewMode(); }
  ViewPreferences& viewPreferences() const override { return window_.chrome().viewPreferences; }
  std::shared_ptr<AppSettings> settings() const override {
    if (window_.state_->services.settings) return window_.state_->services.settings;
    const std::shared_ptr<DefaultsStore>& defaults = window_.state_->services.defaults;
    return std::make_shared<AppSettings>(defaults ? defaults : JSONFileDefaultsStore::memoryOnly("no settings"));
  }
  WindowPrompter& prompter() override { return window_.prompter(); }
  QWidget* sheetParent() override { return &window_; }
  void refreshBreadcrumb() override { window_.chrome().updateBreadcrumb(); }
  void structureDidChange() override { window_.state_->group->structureChanged(); }
  void refreshRibbon() override { window_.layout().refreshRibbon(); }
  void documentWillInstall() override { window_.textBinding().resetOutlineMode(); }
  void documentEdited(const DocumentEdit&) override { window_.textBinding().scheduleOutlineStructureRefresh(); }

 private:
  MainWindowController& window_;
};

void MainWindowController::bindTextLens() {
  auto host = std::make_shared<TextLensWindowHost>(*this);
  state_->structureHost = host;
  TextLensMode& text = state_->lenses->presenter->textLens();
  text.bind(session, *host);
  state_->listeners.add(host);
  text.binding().configureEditor(state_->services.settings, state_->context.prompter_);
}

TextLensBinding& MainWindowController::textBinding() const { return windowLenses().presenter->textLens().binding(); }

}  // namespace quarn
