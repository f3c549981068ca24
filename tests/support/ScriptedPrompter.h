/*
 * Sheets and modal questions take two paths. A present call stores the request and its completion
 * and returns at once; an answer method later hands a value to the newest completion of that kind.
 * A run or confirm call has to return a value itself, so the test sets the queue or flag
 * beforehand. Nothing here is locked, so calls must not overlap across threads.
 */
#pragma once
// A window prompter for tests: it records every alert, prompt and panel, keeps the completions of
// sheets for the test to answer, answers modal questions from queues the test fills (the cautious
// answer once a queue is empty), and counts beeps.
#include <deque>
#include <optional>
#include <vector>

#include "platform/WindowPrompter.h"

namespace quarn::test {

class ScriptedPrompter final : public WindowPrompter {
 public:
  void presentAlert(const AlertRequest& alert, std::function<void(size_t)> completion) override {
    alerts.push_back(alert);
    completions.push_back(std::move(completion));
  }
  size_t runAlert(const AlertRequest& alert) override {
    modalAlerts.push_back(alert);
    // Runs after the alert is recorded and before an answer is taken, so the hook can inspect
    // modalAlerts.back() and even queue the answer to this very question.
    if (whileAsking) whileAsking();
    // The last button counts as the cautious one: three buttons give 2, and an alert without
    // buttons gives 0 instead of wrapping below zero.
    const size_t cautious = alert.buttons.empty() ? 0 : alert.buttons.size() - 1;
    return next(modalAnswers, cautious);
  }
  bool confirmWholeDocumentRead(int64_t byteCount, const std::string& action) override {
    // The answer is a standing flag, not a queue, so it holds for each question until the test
    // changes it.
    readQuestions.emplace_back(byteCount, action);
    return allowWholeDocumentRead;
  }
  void presentTextPrompt(const TextPromptRequest& prompt,
                         std::function<void(std::optional<std::string>)> completion) override {
    textPrompts.push_back(prompt);
    textCompletions.push_back(std::move(completion));
  }
  void presentChoicePrompt(const ChoicePromptRequest& prompt,
                           std::function<void(std::optional<size_t>)> completion) override {
    choicePrompts.push_back(prompt);
    choiceCompletions.push_back(std::move(completion));
  }
  void presentPairPrompt(const PairPromptRequest& prompt,
                         std::function<void(std::optional<std::pair<std::string, std::string>>)> completion) override {
    pairPrompts.push_back(prompt);
    pairCompletions.push_back(std::move(completion));
  }
  void presentOpenPanel(const FilePanelRequest& panel, PathCompletion completion) override {
    openPanels.push_back(panel);
    openCompletions.push_back(std::move(completion));
  }
  void presentSavePanel(const FilePanelRequest& panel, PathCompletion completion) override {
    savePanels.push_back(panel);
    saveCompletions.push_back(std::move(completion));
  }
  std::optional<std::filesystem::path> runSavePanel(const FilePanelRequest& panel) override {
    modalSavePanels.push_back(panel);
    // An empty queue yields no path, the same result as a queued nullopt.
    return next(savePanelAnswers, std::optional<std::filesystem::path>());
  }
  void beep() override { ++beeps; }

  // Each answers the latest sheet of its kind.
  void answer(size_t button) { finish(completions, button); }
  void answerText(std::optional<std::string> text) { finish(textCompletions, std::move(text)); }
  void answerChoice(std::optional<size_t> choice) { finish(choiceCompletions, choice); }
  void answerPair(std::optional<std::pair<std::string, std::string>> entries) {
    finish(pairCompletions, std::move(entries));
  }
  void answerOpenPanel(std::optional<std::filesystem::path> path) { finish(openCompletions, std::move(path)); }
  void answerSavePanel(std::optional<std::filesystem::path> path) { finish(saveCompletions, std::move(path)); }

  std::vector<AlertRequest> alerts;
  // Kept in step with alerts: the same index means the same sheet. Answering removes neither
  // entry, so the sizes count sheets presented, not sheets still open.
  std::vector<std::function<void(size_t)>> completions;
  std::vector<AlertRequest> modalAlerts;
  std::deque<size_t> modalAnswers;
  // Runs while a modal question is open, as the user acting before answering it.
  std::function<void()> whileAsking;
  std::vector<std::pair<int64_t, std::string>> readQuestions;
  bool allowWholeDocumentRead = true;
  std::vector<TextPromptRequest> textPrompts;
  std::vector<std::function<void(std::optional<std::string>)>> textCompletions;
  std::vector<ChoicePromptRequest> choicePrompts;
  std::vector<std::function<void(std::optional<size_t>)>> choiceCompletions;
  std::vector<PairPromptRequest> pairPrompts;
  std::vector<std::function<void(std::optional<std::pair<std::string, std::string>>)>> pairCompletions;
  std::vector<FilePanelRequest> openPanels;
  std::vector<PathCompletion> openCompletions;
  std::vector<FilePanelRequest> savePanels;
  std::vector<PathCompletion> saveCompletions;
  std::vector<FilePanelRequest> modalSavePanels;
  std::deque<std::optional<std::filesystem::path>> savePanelAnswers;
  int beeps = 0;

 private:
  // Answers leave in the order queued: with 1 and 0 waiting, two calls return 1 then 0, and a
  // third returns otherwise.
  template <typename T>
  static T next(std::deque<T>& answers, T otherwise) {
    if (answers.empty()) return otherwise;
    T answer = std::move(answers.front());
    answers.pop_front();
    return answer;
  }
  template <typename Completion, typename Answer>
  static void finish(std::vector<Completion>& pending, Answer answer) {
    // Copied out because the completion may present another sheet of the same kind, and that push
    // can reallocate the vector while the function is running. A sheet must have been presented
    // first, since back() needs an element. The entry stays, so answering twice with no new sheet
    // between calls the same completion twice.
    auto completion = pending.back();
    if (completion) completion(std::move(answer));
  }
};

}  // namespace quarn::test
