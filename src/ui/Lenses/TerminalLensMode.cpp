/*
 * Runs one terminal widget, made and released by a TerminalLoader, in a container whose layout
 * holds either the terminal or a notice. Activation and a choice in the type pop-up both lead to
 * mountTerminal, which releases the old terminal, asks for a new one and applies the theme, or
 * shows the notice when none is made. Ending a terminal goes through releaseTerminal, so the view
 * returns to the loader before Qt could delete it as a child. The mode and its container may be
 * destroyed in either order.
 */
#include "ui/Lenses/TerminalLensMode.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "Settings/AppSettings.h"
#include "UI/Theme.h"
#include "ui/Toolkit/EditorFont.h"
#include "ui/Toolkit/ThemeColors.h"

namespace quarn {

// Releases the terminal before Qt deletes its children: the library deletes the view itself, and
// would otherwise free it a second time.
class TerminalLensMode::Container final : public QWidget {
 public:
  // Runs while the container's children still exist; the mode clears it when the mode is destroyed
  // first.
  std::function<void()> beforeDestruction;
  ~Container() override {
    if (beforeDestruction) beforeDestruction();
  }
};

const std::vector<std::string>& TerminalLensMode::terminalTypes() {
  static const std::vector<std::string> types = {"xterm-256color", "xterm", "vt100"};
  return types;
}

TerminalLensMode::TerminalLensMode(TerminalLoader& loader, std::shared_ptr<AppSettings> settings)
    : loader_(loader), settings_(std::move(settings)) {
  // Has no parent yet. Whoever shows it may adopt it, so the mode watches it through a QPointer
  // and deletes it only as an orphan.
  container_ = new Container;
  container_->beforeDestruction = [this] { releaseTerminal(); };
  layout_ = new QVBoxLayout(container_);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);

  notice_ = new QLabel(container_);
  notice_->setAlignment(Qt::AlignCenter);
  notice_->setWordWrap(true);
  notice_->setForegroundRole(QPalette::PlaceholderText);
  notice_->hide();

  termPopup_ = new QComboBox;
  for (const std::string& type : terminalTypes()) termPopup_->addItem(QString::fromStdString(type));
  termPopup_->setToolTip(kTypeToolTip);
  // Also when the chosen type is the current one: choosing restarts the terminal.
  QObject::connect(termPopup_, &QComboBox::activated, container_, [this](int index) { chooseType(index); });

  themeChanged_ = NotificationCenter::defaultCenter().addObserver(std::string(kThemeChangedNotification),
                                                                  [this](const Notification&) { applyTheme(); });
}

TerminalLensMode::~TerminalLensMode() {
  themeChanged_ = {};
  releaseTerminal();
  // An adopted container outlives the mode, and its hook captures this.
  if (container_) container_->beforeDestruction = nullptr;
  deleteIfOrphan(container_);
  deleteIfOrphan(termPopup_);
}

QWidget* TerminalLensMode::view() const { return container_; }

std::vector<QWidget*> TerminalLensMode::ribbonItems() const { return {termPopup_.data()}; }

void TerminalLensMode::activate(const LensContext&) {
  std::string term = settings_->terminalType();
  termPopup_->setCurrentText(QString::fromStdString(term));
  // The type alone is not enough: terminal_ is null after a failed start or when something else
  // deleted the view, and activation then tries again.
  if (terminal_ && currentTerm_ == term) return;
  mountTerminal(term);
}

void TerminalLensMode::chooseType(int index) {
  if (index < 0 || size_t(index) >= terminalTypes().size()) return;
  const std::string& term = terminalTypes()[size_t(index)];
  // Stored before mounting, so the choice is kept even when no terminal can be made.
  settings_->setTerminalType(term);
  mountTerminal(term);
}

void TerminalLensMode::endTerminal() {
  releaseTerminal();
  currentTerm_.reset();
}

void TerminalLensMode::releaseTerminal() {
  if (!terminal_) return;
  QWidget* view = terminal_;
  // Cleared before the loader is called, so a nested call during the release finds nothing left to
  // release.
  terminal_ = nullptr;
  layout_->removeWidget(view);
  loader_.release(view);
}

void TerminalLensMode::mountTerminal(const std::string& term) {
  releaseTerminal();
  // Hiding is not enough: showNotice takes the notice's absence from the layout as its cue to set
  // the side margins.
  layout_->removeWidget(notice_);
  notice_->hide();
  currentTerm_ = term;
  std::optional<std::filesystem::path> folder = workingDirectory ? workingDirectory() : std::nullopt;
  std::optional<TerminalLoader::Terminal> made = loader_.makeTerminal(term, folder);
  if (!made) {
    showNotice(kUnavailableNotice);
    return;
  }
  terminal_ = static_cast<QWidget*>(made->view);
  // Takes back the side margins of 20 that an earlier notice may have set.
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->addWidget(terminal_);
  terminal_->show();
  applyTheme();
}

void TerminalLensMode::showNotice(const std::string& message) {
  notice_->setText(QString::fromStdString(message));
  if (layout_->indexOf(notice_) < 0) {
    layout_->setContentsMargins(20, 0, 20, 0);
    layout_->addWidget(notice_, 0, Qt::AlignCenter);
  }
  notice_->show();
}

void TerminalLensMode::applyTheme() {
  if (!terminal_) return;
  terminal_->setFont(EditorFont::font());
  auto srgb = [this](const ThemeColor& color) {
    return ThemeColors::fromQColor(ThemeColors::resolve(color, container_.data()));
  };
  loader_.setColors(terminal_.data(), srgb(Theme::palette().backgroundColor), srgb(Theme::palette().textColor),
                    srgb(Theme::caretColor()));
}

void TerminalLensMode::makeFirstResponder(QWidget* window) {
  if (!window) return;
  // A terminal that sits in another window must not take the focus on behalf of this one.
  if (terminal_ && terminal_->window() == window) {
    terminal_->setFocus(Qt::OtherFocusReason);
  } else {
    window->setFocus(Qt::OtherFocusReason);
  }
}

std::optional<std::string> TerminalLensMode::terminalText() {
  if (!terminal_) return std::nullopt;
  return loader_.text(terminal_.data());
}

std::optional<std::string> TerminalLensMode::foregroundJob() {
  if (!terminal_) return std::nullopt;
  return loader_.foregroundJob(terminal_.data());
}

}  // namespace quarn
