#include "ui/AI/AIChatContentViewController.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "Context/ContextAssembler.h"
#include "Markdown/MarkdownParser.h"
#include "UI/DisplayText.h"
#include "UI/Theme.h"
#include "ui/Markdown/MarkdownView.h"
#include "ui/UI/EditorFont.h"
#include "ui/UI/SystemFonts.h"
#include "ui/UI/ThemeColors.h"

namespace quarn {

namespace {

constexpr double kSmallFontSize = 11;
constexpr const char* kUserTurnRole = "userTurn";

struct StatusLook {
  const char* suffix;
  SystemColor color;
  const char* toolTip;
};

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
  return {"", SystemColor::secondaryLabel, ""};
}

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

void setTextColor(QWidget* widget, const ThemeColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, ThemeColors::resolve(color, widget));
  widget->setPalette(palette);
}

QFont userTurnFont() { return SystemFonts::font(EditorFont::font().pointSizeF()); }

std::vector<MarkdownBlock> markdownOf(std::string text) {
  std::string normalised;
  normalised.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      normalised += text[i];
    } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
      normalised += '\n';
    }
  }
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = normalised.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(normalised.substr(start, end - start));
  }
  lines.push_back(normalised.substr(start));
  return MarkdownParser::parseBlocks(lines);
}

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

  // The transcript grows from the top: a stretch below the turns keeps them there.
  transcript_ = new QWidget;
  transcriptStack_ = new QVBoxLayout(transcript_);
  transcriptStack_->setContentsMargins(12, 10, 12, 10);
  transcriptStack_->setSpacing(12);
  transcriptStack_->addStretch(1);
  scrollArea_ = new QScrollArea(this);
  scrollArea_->setWidget(transcript_);
  scrollArea_->setWidgetResizable(true);
  scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scrollArea_->setFrameShape(QFrame::NoFrame);
  scrollArea_->setMinimumHeight(380);
  scrollArea_->viewport()->setAutoFillBackground(false);
  transcript_->setAutoFillBackground(false);

  chipsBar_ = new QWidget(this);
  chipsStack_ = new QHBoxLayout(chipsBar_);
  chipsStack_->setContentsMargins(0, 0, 0, 0);
  chipsStack_->setSpacing(6);
  chipsStack_->addStretch(1);

  egressLabel_ = new QLabel(this);
  egressLabel_->setTextFormat(Qt::PlainText);
  egressLabel_->setFont(SystemFonts::font(kSmallFontSize));

  agentToggle_ = new QCheckBox(QString::fromUtf8(kAgentTitle), this);
  agentToggle_->setToolTip(QString::fromUtf8(kAgentToolTip));
  agentToggle_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  agentToggle_->setChecked(defaults_ && defaults_->boolean(kAgentModeKey).value_or(false));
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

  streamingRender_ = new QTimer(this);
  streamingRender_->setSingleShot(true);
  streamingRender_->setInterval(kStreamingRenderIntervalMs);
  connect(streamingRender_, &QTimer::timeout, this, &AIChatContentViewController::renderTranscript);

  auto* inputRow = new QHBoxLayout;
  inputRow->setSpacing(8);
  inputRow->addWidget(agentToggle_);
  inputRow->addWidget(input_, 1);
  inputRow->addWidget(sendButton_);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(10, 8, 10, 10);
  root->setSpacing(8);
  root->addWidget(statusLabel_);
  root->addWidget(scrollArea_, 1);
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
  session_.reset();
}

void AIChatContentViewController::updateKeyStatus() {
  const AIProviderKind kind = defaults_ ? AIProviderSelection::current(*defaults_) : AIProviderKind::anthropic;
  const AIKeyStatus status = keyStatus_ ? keyStatus_->currentKeyStatus().status : AIKeyStatus::missing;
  const StatusLook shown = look(status);
  statusLabel_->setText(QString::fromUtf8(std::string(shortName(kind)) + " " + shown.suffix));
  statusLabel_->setToolTip(QString::fromUtf8(std::string(displayName(kind)) + " \u00b7 " + shown.toolTip));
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
    if (!pending_ || pending_->chunks != context.chunks) droppedChips_.clear();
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
    chip->setProperty("chipIndex", index);
    connect(chip, &QPushButton::clicked, this, [this, index] { dropChip(index); });
    chipsStack_->insertWidget(position++, chip);
  }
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
  if (session_->isStreaming()) {
    session_->cancel();
    updateButton();
    return;
  }
  const std::string text = input_->text().trimmed().toStdString();
  if (text.empty()) return;
  refreshContext();
  session_->send(text, keptChunks(), pending_ ? pending_->system : std::nullopt,
                 pending_ ? pending_->documentLabel : std::nullopt);
  input_->clear();
  updateButton();
}

void AIChatContentViewController::sessionChanged() {
  const bool sameTurns = turnViews_.size() == session_->transcript().size();
  if (sameTurns && session_->isStreaming() && !turnViews_.empty()) {
    if (!streamingRender_->isActive()) streamingRender_->start();
    return;
  }
  streamingRender_->stop();
  renderTranscript();
}

void AIChatContentViewController::renderTranscript() {
  updateKeyStatus();
  sendButton_->setText(QString::fromUtf8(session_->isStreaming() ? kStopTitle : kSendTitle));
  const std::vector<ChatTurn>& turns = session_->transcript();
  if (turns.size() == turnViews_.size()) {
    if (!turns.empty()) updateTurnView(turnViews_.back(), turns.back());
  } else {
    for (QWidget* view : turnViews_) {
      transcriptStack_->removeWidget(view);
      delete view;
    }
    turnViews_.clear();
    for (const ChatTurn& turn : turns) {
      QWidget* view = makeTurnView(turn);
      transcriptStack_->insertWidget(static_cast<int>(turnViews_.size()), view);
      turnViews_.push_back(view);
    }
  }
  scrollToBottom();
}

QWidget* AIChatContentViewController::makeTurnView(const ChatTurn& turn) {
  QWidget* view = nullptr;
  if (turn.role == AIMessage::Role::assistant) {
    view = new MarkdownView(transcript_);
  } else {
    auto* label = new QLabel(transcript_);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setProperty(kUserTurnRole, true);
    label->setFont(userTurnFont());
    setTextColor(label, ThemeColor::system(SystemColor::secondaryLabel));
    view = label;
  }
  updateTurnView(view, turn);
  return view;
}

void AIChatContentViewController::updateTurnView(QWidget* view, const ChatTurn& turn) {
  const std::string text = ChatTranscript::turnText(turn, true);
  if (auto* markdown = qobject_cast<MarkdownView*>(view)) {
    markdown->render(markdownOf(text));
  } else if (auto* label = qobject_cast<QLabel*>(view)) {
    label->setText(QString::fromStdString(text));
  }
}

std::vector<QWidget*> AIChatContentViewController::turnViews() const { return turnViews_; }

void AIChatContentViewController::scrollToBottom() {
  transcriptStack_->activate();
  QScrollBar* bar = scrollArea_->verticalScrollBar();
  bar->setValue(bar->maximum());
  // The scroll area takes the new height when its layout request is handled: scroll again then.
  QTimer::singleShot(0, this, [this] { scrollArea_->verticalScrollBar()->setValue(scrollArea_->verticalScrollBar()->maximum()); });
}

void AIChatContentViewController::applyTheme() {
  setTextColor(statusLabel_, statusColor_);
  setTextColor(egressLabel_, ThemeColor::system(SystemColor::secondaryLabel));
  for (QWidget* view : turnViews_) {
    if (view->property(kUserTurnRole).toBool()) {
      view->setFont(userTurnFont());
      setTextColor(view, ThemeColor::system(SystemColor::secondaryLabel));
    }
  }
}

}  // namespace quarn
