/*
 * Sends the typed message with the context chunks still kept, and turns each change of the session
 * into views and labels. The session answers through onChange: sessionChanged has syncTurns pass
 * on the text the turns gained, then drawFrame and the single-shot frame timer hand out the
 * replies' waiting work in steps. turnViews_ and turnReaders_ match the session's transcript index
 * by index and must grow and shrink together. droppedChips_ holds indices into the chunks of
 * pending_ and means nothing for another list. Label palettes hold resolved colours, so applyTheme
 * has to run again when the theme or palette changes.
 */
#include "ui/AI/AIChatContentViewController.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "Context/ContextAssembler.h"
#include "UI/DisplayText.h"
#include "UI/Theme.h"
#include "ui/AI/ChatReplyView.h"
#include "ui/AI/ChatTranscriptView.h"
#include "ui/Toolkit/EditorFont.h"
#include "ui/Toolkit/SystemFonts.h"
#include "ui/Toolkit/ThemeColors.h"

namespace quarn {

namespace {

constexpr double kSmallFontSize = 11;
constexpr const char* kCheckingSuffix = "\u00b7 checking\u2026";
constexpr const char* kCheckingToolTip = "Reading the keyring\u2026";
// Name of the dynamic property that makeTurnView sets on user labels; applyTheme picks them out by
// it.
constexpr const char* kUserTurnRole = "userTurn";

struct StatusLook {
  const char* suffix;
  SystemColor color;
  const char* toolTip;
};

// The look of a settled status; updateKeyStatus bypasses it while the report is still checking.
StatusLook look(AIKeyStatus status) {
  switch (status) {
    case AIKeyStatus::missing:
      return {"\u00b7 no key", SystemColor::red, "No API key"};
    case AIKeyStatus::unverified:
      return {"\u00b7 unverified", SystemColor::secondaryLabel, "Key set \u00b7 unverified"};
    case AIKeyStatus::verified:
      return {"\u2713", SystemColor::green, "Key verified \u2713"};
    case AIKeyStatus::rejected:
      return {"\u00b7 rejected \u2717", SystemColor::red, "Key rejected \u2717"};
    case AIKeyStatus::notRequired:
      return {"\u00b7 local", SystemColor::green, "Local \u00b7 no key"};
  }
  // Reached only for a value outside the enumerators; the empty suffix leaves just the provider's
  // name on the line.
  return {"", SystemColor::secondaryLabel, ""};
}

// The name for the narrow status line; the tooltip and the egress line take displayName instead.
const char* shortName(AIProviderKind kind) {
  switch (kind) {
    case AIProviderKind::anthropic:
      return "Claude";
    case AIProviderKind::openai:
      return "OpenAI";
    case AIProviderKind::ollama:
      return "Ollama";
  }
  return "";
}

// Resolves the colour once and stores the result in a copy of the widget's own palette, so the
// other palette entries stay. The stored colour does not follow the theme by itself.
void setTextColor(QWidget* widget, const ThemeColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, ThemeColors::resolve(color, widget));
  widget->setPalette(palette);
}

// The system face at the editor's point size, read anew on each call so that a changed editor size
// is picked up by the next applyTheme.
QFont userTurnFont() { return SystemFonts::font(EditorFont::font().pointSizeF()); }

}  // namespace

AIChatContentViewController::AIChatContentViewController(std::shared_ptr<AIProvider> provider,
                                                         std::shared_ptr<KeyVerificationRecording> keyRecorder,
                                                         std::shared_ptr<const AIKeyStatusSource> keyStatus,
                                                         std::shared_ptr<DefaultsStore> defaults,
                                                         std::function<ChatContext()> contextProvider,
                                                         std::function<ToolDispatcher()> toolDispatcherFactory,
                                                         QWidget* parent)
    : ThemedLayerBackgroundView([] { return Theme::palette().backgroundColor; }, parent),
      session_(std::make_unique<ChatSession>(std::move(provider), std::move(keyRecorder))),
      keyStatus_(std::move(keyStatus)),
      defaults_(std::move(defaults)),
      contextProvider_(std::move(contextProvider)) {
  session_->toolDispatcherFactory = std::move(toolDispatcherFactory);
  // The session's callback holds a guarded pointer, so a call after the panel is gone does
  // nothing.
  QPointer<AIChatContentViewController> self(this);
  session_->onChange = [self] {
    if (self) self->sessionChanged();
  };

  statusLabel_ = new QLabel(this);
  statusLabel_->setTextFormat(Qt::PlainText);
  QFont statusFont = SystemFonts::font(kSmallFontSize);
  statusFont.setWeight(QFont::Medium);
  statusLabel_->setFont(statusFont);
  statusColor_ = ThemeColor::system(SystemColor::secondaryLabel);

  transcript_ = new ChatTranscriptView(this);
  transcript_->setMinimumHeight(380);
  // A selection scrolled out of view is still copied.
  connect(transcript_, &ChatTranscriptView::copyRequested, this, [this] {
    // Copies from the first reply that has a selection. Starting a selection in one reply clears
    // the others, so there is normally one to find; with none, nothing is copied.
    for (QWidget* view : turnViews_) {
      auto* reply = qobject_cast<ChatReplyView*>(view);
      if (reply && reply->hasSelection()) return reply->copy();
    }
  });

  chipsBar_ = new QWidget(this);
  chipsStack_ = new QHBoxLayout(chipsBar_);
  chipsStack_->setContentsMargins(0, 0, 0, 0);
  chipsStack_->setSpacing(6);
  // The stretch stays the last item: renderChips inserts the chips before it, which packs them to
  // the left.
  chipsStack_->addStretch(1);

  egressLabel_ = new QLabel(this);
  egressLabel_->setTextFormat(Qt::PlainText);
  egressLabel_->setFont(SystemFonts::font(kSmallFontSize));

  agentToggle_ = new QCheckBox(QString::fromUtf8(kAgentTitle), this);
  agentToggle_->setToolTip(QString::fromUtf8(kAgentToolTip));
  agentToggle_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Set before toggled is connected, so restoring the stored choice does not write it back.
  // Without a store or a stored value the agent mode starts off.
  agentToggle_->setChecked(defaults_ && defaults_->boolean(kAgentModeKey).value_or(false));
  // The connection below reports only later toggles, so the session is given the starting value
  // here.
  session_->agentMode = agentToggle_->isChecked();
  connect(agentToggle_, &QCheckBox::toggled, this, &AIChatContentViewController::toggleAgent);

  input_ = new QLineEdit(this);
  // Focusing the panel focuses the message field.
  setFocusProxy(input_);
  input_->setPlaceholderText(QString::fromUtf8(kPlaceholder));
  connect(input_, &QLineEdit::returnPressed, this, &AIChatContentViewController::sendTapped);

  sendButton_ = new QPushButton(QString::fromUtf8(kSendTitle), this);
  sendButton_->setToolTip(QString::fromUtf8(kSendToolTip));
  sendButton_->setAutoDefault(false);
  connect(sendButton_, &QPushButton::clicked, this, &AIChatContentViewController::sendTapped);

  frameTimer_ = new QTimer(this);
  // Each timeout draws one frame and then asks scheduleFrame whether another is needed, so the
  // timer rests when no reply has work waiting.
  frameTimer_->setSingleShot(true);
  connect(frameTimer_, &QTimer::timeout, this, [this] {
    drawFrame();
    scheduleFrame();
  });

  auto* inputRow = new QHBoxLayout;
  inputRow->setSpacing(8);
  inputRow->addWidget(agentToggle_);
  inputRow->addWidget(input_, 1);
  inputRow->addWidget(sendButton_);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(10, 8, 10, 10);
  root->setSpacing(8);
  root->addWidget(statusLabel_);
  root->addWidget(transcript_, 1);
  root->addWidget(chipsBar_);
  root->addWidget(egressLabel_);
  root->addLayout(inputRow);

  updateKeyStatus();
  applyTheme();
  themeChanged_ = NotificationCenter::defaultCenter().addObserver(std::string(kThemeChangedNotification),
                                                                  [this](const Notification&) { applyTheme(); });
}

AIChatContentViewController::~AIChatContentViewController() {
  // The session's provider closures are dropped with it; nothing reaches the widgets after this.
  session_->onChange = nullptr;
  // Ends the session while the child widgets still exist; QWidget's destructor deletes them only
  // after this body has run.
  session_.reset();
}

// Runs in every frame as well as on refreshContext, so the line follows the status source without
// a notification of its own. Without a defaults store the provider shown is Anthropic.
void AIChatContentViewController::updateKeyStatus() {
  const AIProviderKind kind = defaults_ ? AIProviderSelection::current(*defaults_) : AIProviderKind::anthropic;
  const AIKeyStatusReport report = keyStatus_ ? keyStatus_->currentKeyStatus() : AIKeyStatusReport{};
  // Until the keyring answers, the line says so in the quiet colour.
  const StatusLook shown = report.checking ? StatusLook{kCheckingSuffix, SystemColor::secondaryLabel, kCheckingToolTip}
                                           : look(report.status);
  // For example, ollama with notRequired reads "Ollama · local", and anthropic with verified reads
  // "Claude ✓".
  statusLabel_->setText(QString::fromUtf8(std::string(shortName(kind)) + " " + shown.suffix));
  statusLabel_->setToolTip(QString::fromUtf8(std::string(displayName(kind)) + " \u00b7 " + shown.toolTip));
  // Kept unresolved so that applyTheme can resolve it again for a new theme.
  statusColor_ = ThemeColor::system(shown.color);
  setTextColor(statusLabel_, statusColor_);
}

void AIChatContentViewController::refreshContext() {
  updateKeyStatus();
  if (!contextProvider_) {
    pending_.reset();
    droppedChips_.clear();
  } else {
    ChatContext context = contextProvider_();
    // Drops are positions, so they hold only for an equal list. Had the user dropped index 1 of A,
    // B, C and the chunks become B, C, keeping the drop would withhold C instead of B. The
    // comparison must come before pending_ is replaced.
    if (!pending_ || pending_->chunks != context.chunks) droppedChips_.clear();
    // Replaced even when the chunks are equal, because the system text and document label may
    // differ.
    pending_ = std::move(context);
  }
  renderChips();
}

std::vector<ContextChunk> AIChatContentViewController::keptChunks() const {
  std::vector<ContextChunk> kept;
  if (!pending_) return kept;
  for (size_t i = 0; i < pending_->chunks.size(); ++i) {
    if (!droppedChips_.contains(static_cast<int>(i))) kept.push_back(pending_->chunks[i]);
  }
  return kept;
}

void AIChatContentViewController::renderChips() {
  // chipButtons returns a separate list, so taking chips out of the layout does not disturb this
  // loop.
  for (QPushButton* chip : chipButtons()) {
    chipsStack_->removeWidget(chip);
    delete chip;
  }
  const size_t count = pending_ ? pending_->chunks.size() : 0;
  int position = 0;
  for (size_t i = 0; i < count; ++i) {
    const int index = static_cast<int>(i);
    if (droppedChips_.contains(index)) continue;
    const std::string& label = pending_->chunks[i].label;
    auto* chip = new QPushButton(QString::fromUtf8("\u2715 " + label), chipsBar_);
    chip->setToolTip(QString::fromUtf8("Drop \u201c" + label + "\u201d \u2014 it will not be sent with the next message"));
    chip->setFlat(true);
    chip->setAutoDefault(false);
    chip->setFont(SystemFonts::font(kSmallFontSize));
    // The index is the chunk's place in pending_, not the chip's place in the row. With chunk 1 of
    // three dropped, the chips at positions 0 and 1 carry indices 0 and 2.
    chip->setProperty("chipIndex", index);
    connect(chip, &QPushButton::clicked, this, [this, index] { dropChip(index); });
    chipsStack_->insertWidget(position++, chip);
  }
  // Counts the kept chunks alone, so each drop lowers the amount shown. Chunks without any bytes
  // read as no context.
  const int64_t total = ContextAssembler::totalBytes(keptChunks());
  if (total < 1) {
    egressLabel_->setText(QString::fromUtf8(kNoContext));
  } else {
    const AIProviderKind kind = defaults_ ? AIProviderSelection::current(*defaults_) : AIProviderKind::anthropic;
    egressLabel_->setText(QString::fromUtf8("\u2191 Sends " + DisplayText::fileSize(total) + " of context to " +
                                            std::string(displayName(kind))));
  }
}

std::vector<QPushButton*> AIChatContentViewController::chipButtons() const {
  std::vector<QPushButton*> chips;
  for (int i = 0; i < chipsStack_->count(); ++i) {
    // The stretch item has no widget, so the cast gives null and it is passed over.
    if (auto* chip = qobject_cast<QPushButton*>(chipsStack_->itemAt(i)->widget())) chips.push_back(chip);
  }
  return chips;
}

void AIChatContentViewController::dropChip(int index) {
  droppedChips_.insert(index);
  renderChips();
}

void AIChatContentViewController::toggleAgent() {
  const bool on = agentToggle_->isChecked();
  if (defaults_) defaults_->set(kAgentModeKey, on);
  session_->agentMode = on;
}

void AIChatContentViewController::sendTapped() {
  auto updateButton = [this] {
    sendButton_->setText(QString::fromUtf8(session_->isStreaming() ? kStopTitle : kSendTitle));
  };
  // Return in the message field leads here too, so it also stops a running reply. This branch
  // comes before the field is read, which leaves the typed text in place.
  if (session_->isStreaming()) {
    session_->cancel();
    updateButton();
    return;
  }
  const std::string text = input_->text().trimmed().toStdString();
  if (text.empty()) return;
  // Takes the context as it is at the moment of sending; drops made on the chips still count if
  // the chunks have not changed since.
  refreshContext();
  session_->send(text, keptChunks(), pending_ ? pending_->system : std::nullopt,
                 pending_ ? pending_->documentLabel : std::nullopt);
  input_->clear();
  updateButton();
}

void AIChatContentViewController::sessionChanged() {
  // Counted before syncTurns, so that added or removed turns show up as a difference below.
  const size_t viewsBefore = turnViews_.size();
  syncTurns();
  // Every change brings the end into view; the transcript then follows it as rows come and grow,
  // until the user scrolls away.
  transcript_->scrollToEnd();
  // New turns and the end of a turn show at once; the pieces of a stream at the next frame.
  if (turnViews_.size() != viewsBefore || !session_->isStreaming()) {
    // This frame replaces the one that was waiting; scheduleFrame starts the timer again if work
    // is left.
    frameTimer_->stop();
    drawFrame();
  }
  scheduleFrame();
}

void AIChatContentViewController::syncTurns() {
  const std::vector<ChatTurn>& turns = session_->transcript();
  while (turnViews_.size() > turns.size()) {
    // A view leaves the transcript, with its rows, as it goes.
    delete turnViews_.back();
    turnViews_.pop_back();
    turnReaders_.pop_back();
  }
  // Only the last turn grows; the turns before it were given all they have.
  for (size_t i = turnViews_.empty() ? 0 : turnViews_.size() - 1; i < turns.size(); ++i) {
    if (i == turnViews_.size()) {
      // Given its width as it goes in, so its text is laid out once, for that width.
      QWidget* view = makeTurnView(turns[i]);
      transcript_->insertRow(transcript_->rowCount(), view, true);
      turnViews_.push_back(view);
      turnReaders_.emplace_back(true);
    }
    // Gives the text the view lacks, or nothing when the turn's text no longer continues what the
    // view was given.
    std::optional<std::string> added = turnReaders_[i].added(turns[i]);
    if (!added) {
      // The turn changed under its view (never while it streams): a new view shows it afresh.
      QWidget* view = makeTurnView(turns[i]);
      // Inserted while the old view is still in the transcript, because its row is where the new
      // one belongs.
      transcript_->insertRow(transcript_->indexOf(turnViews_[i]).value_or(transcript_->rowCount()), view, true);
      delete std::exchange(turnViews_[i], view);
      // A fresh reader has handed out nothing yet, so the next call gives the whole text for the
      // new, empty view.
      turnReaders_[i] = ChatTranscript::TurnTextReader(true);
      added = turnReaders_[i].added(turns[i]);
    }
    if (added) giveText(turnViews_[i], *added);
  }
}

void AIChatContentViewController::scheduleFrame() {
  bool wanted = false;
  for (QWidget* view : turnViews_) {
    if (auto* reply = qobject_cast<ChatReplyView*>(view)) wanted = wanted || reply->needsStep();
  }
  // A running timer is left alone. Restarting it on each change would push the frame back again
  // and again: with a change every 10 ms, a 50 ms timer would not fire until the stream paused.
  if (!wanted || frameTimer_->isActive()) return;
  // While a reply streams its frames come at a steady pace; afterwards what waits is handed out
  // as fast as frames can come, each still bounded.
  frameTimer_->setInterval(session_->isStreaming() ? kStreamingRenderIntervalMs : 0);
  frameTimer_->start();
}

bool AIChatContentViewController::drawFrame() {
  updateKeyStatus();
  // sessionChanged draws a frame when a turn ends, and that is what turns Stop back into Send.
  sendButton_->setText(QString::fromUtf8(session_->isStreaming() ? kStopTitle : kSendTitle));
  bool wanted = false;
  for (QWidget* view : turnViews_) {
    auto* reply = qobject_cast<ChatReplyView*>(view);
    // drawStep stands before the || so that it runs for each waiting reply; the other way round,
    // the first true result would keep the later replies from being drawn.
    if (reply && reply->needsStep()) wanted = reply->drawStep() || wanted;
  }
  return wanted;
}

int64_t AIChatContentViewController::drawnMarkdownBytes() const {
  int64_t drawn = 0;
  for (QWidget* view : turnViews_) {
    if (auto* reply = qobject_cast<ChatReplyView*>(view)) drawn += reply->drawnBytes();
  }
  return drawn;
}

// The view is made empty and filled later through giveText. Any role other than assistant gets the
// plain label.
QWidget* AIChatContentViewController::makeTurnView(const ChatTurn& turn) {
  if (turn.role == AIMessage::Role::assistant) {
    auto* reply = new ChatReplyView(transcript_);
    connect(reply, &ChatReplyView::stepWanted, this, &AIChatContentViewController::scheduleFrame);
    // One selection in the transcript at a time.
    connect(reply, &ChatReplyView::selectionStarted, this, [this, reply] {
      for (QWidget* view : turnViews_) {
        auto* other = qobject_cast<ChatReplyView*>(view);
        if (other && other != reply) other->clearSelection();
      }
    });
    return reply;
  }
  auto* label = new QLabel(transcript_->rowHost());
  // Shows what the user typed literally: "<b>" stays text and is not taken as markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setProperty(kUserTurnRole, true);
  label->setFont(userTurnFont());
  setTextColor(label, ThemeColor::system(SystemColor::secondaryLabel));
  return label;
}

void AIChatContentViewController::giveText(QWidget* view, const std::string& text) {
  if (text.empty()) return;
  if (auto* reply = qobject_cast<ChatReplyView*>(view)) {
    reply->append(text);
  } else if (auto* label = qobject_cast<QLabel*>(view)) {
    label->setText(label->text() + QString::fromStdString(text));
    // The longer text may wrap onto more lines, so the transcript is told that the row's height
    // may have changed.
    transcript_->rowChanged(label);
  }
}

std::vector<QWidget*> AIChatContentViewController::turnViews() const { return turnViews_; }

// statusLabel_ is null until the constructor has made it, so a palette change before that is
// ignored.
void AIChatContentViewController::changeEvent(QEvent* event) {
  ThemedLayerBackgroundView::changeEvent(event);
  // The application's palette reaches the panel after the theme's notification.
  if (event->type() == QEvent::PaletteChange && statusLabel_) applyTheme();
}

void AIChatContentViewController::applyTheme() {
  setTextColor(statusLabel_, statusColor_);
  setTextColor(egressLabel_, ThemeColor::system(SystemColor::secondaryLabel));
  // Reply views lack the property, so they are skipped here. User labels get their font again too,
  // and since its size can change their height, the transcript is told of each.
  for (QWidget* view : turnViews_) {
    if (view->property(kUserTurnRole).toBool()) {
      view->setFont(userTurnFont());
      setTextColor(view, ThemeColor::system(SystemColor::secondaryLabel));
      transcript_->rowChanged(view);
    }
  }
}

}  // namespace quarn
