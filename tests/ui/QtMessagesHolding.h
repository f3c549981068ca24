#pragma once
// Widget tests that must hear what Qt says: the messages of any thread that hold given words.
#include <QString>
#include <QtGlobal>
#include <mutex>
#include <string>
#include <vector>

namespace quarn::test {

// Collects, while it lives, the Qt messages of any thread that hold one of the words; every message
// still goes on to the handler before it. One at a time.
class QtMessagesHolding {
 public:
  explicit QtMessagesHolding(std::vector<std::string> words) {
    std::lock_guard lock(mutex());
    words_() = std::move(words);
    held_().clear();
    previous_() = qInstallMessageHandler(&record);
  }
  ~QtMessagesHolding() {
    qInstallMessageHandler(previous_());
    std::lock_guard lock(mutex());
    words_().clear();
  }
  QtMessagesHolding(const QtMessagesHolding&) = delete;
  QtMessagesHolding& operator=(const QtMessagesHolding&) = delete;

  std::vector<std::string> messages() const {
    std::lock_guard lock(mutex());
    return held_();
  }

 private:
  static void record(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const std::string message = text.toStdString();
    QtMessageHandler previous;
    {
      std::lock_guard lock(mutex());
      for (const std::string& word : words_()) {
        if (message.find(word) != std::string::npos) {
          held_().push_back(message);
          break;
        }
      }
      previous = previous_();
    }
    if (previous) previous(type, context, text);
  }
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& words_() {
    static std::vector<std::string> words;
    return words;
  }
  static std::vector<std::string>& held_() {
    static std::vector<std::string> held;
    return held;
  }
  static QtMessageHandler& previous_() {
    static QtMessageHandler previous = nullptr;
    return previous;
  }
};

}  // namespace quarn::test
