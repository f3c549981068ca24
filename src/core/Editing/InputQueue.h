#pragma once
// The one door of a document's text and caret: what the user does to them (keys, clicks and drags
// in the text, commands, menus, panels, the assistant's edits, reloads, clicks on the header rows
// or the breadcrumb, lens switches) goes in here and is applied in the order done. While the
// document takes no edits for a moment (a save writes it or counts the file written anew), what
// comes waits; once it takes edits again it is applied in order, a slice per turn of the event
// loop, so the window keeps answering.
//
// At the door's other side the edit controller asks checkTurn at each of its edit and caret entry
// points: a change made from outside the turn while input waits would land before what the user
// did earlier. The check is a tripwire the tests turn on (setTripwire); in the program it costs a
// flag. Main thread only.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Language/BufferEdit.h"

namespace quarn {

class InputQueue : public std::enable_shared_from_this<InputQueue> {
 public:
  // Something the user did, to be applied in its turn.
  class Input {
   public:
    virtual ~Input() = default;
    virtual void apply() = 0;
    // `next`, right behind this one, is taken in with it (letters typed one after another go in
    // as one text); true when taken.
    virtual bool absorb(Input& next);
    // `next`, pushed right behind this one while it waits, takes its place (a drag after a drag
    // only moves where the last one points).
    virtual bool replacedBy(const Input& next) const;
    // A place in the document as the user saw it (a click): told when the document's lines are all
    // counted again, and moved by each edit applied before it.
    virtual bool followsText() const;
    virtual void documentCounted();
    virtual void documentEdited(const BufferEdit& edit);
  };
  // Runs the task on a later turn of the event loop.
  using Later = std::function<void(std::function<void()>)>;
  // Told a change came from outside the turn; the tests fail with the message.
  using Tripwire = std::function<void(const std::string& message)>;

  // Beyond this many inputs waiting, another is given up (onRefused) rather than kept.
  static constexpr size_t kMostWaiting = 100'000;
  // What waits is applied for at most this long in one turn of the event loop, the rest later.
  static constexpr std::chrono::milliseconds kSlice{16};
  // The test programs and the tests that run the program set this variable to turn the tripwire
  // on, as an abort that names the entry point.
  static constexpr const char* kTripwireVariable = "QUARN_TEST_INPUT_TURNS";

  // `later` defaults to the main queue.
  static std::shared_ptr<InputQueue> make(Later later = {});
  InputQueue(const InputQueue&) = delete;
  InputQueue& operator=(const InputQueue&) = delete;

  // MARK: Set by the owner (the editor view)

  // The document takes no edits only for a moment: what the user does meanwhile waits.
  std::function<bool()> paused;
  // The document takes what waits now.
  std::function<bool()> takesInput;
  // An input was refused (too many wait), or what waited was given up: the beep.
  std::function<void()> onRefused;

  // MARK: The door

  // Applied at once when nothing waits and the document does not pause; otherwise in its turn.
  void push(std::unique_ptr<Input> input);
  // An action that may change the document (a command, an Edit menu item, a go-to, a reload): as
  // push. Asked from within an input being applied, it runs at once: it is part of it.
  void inOrder(std::function<void()> action);
  // An action that only needs what the user did before it to be in (a lens switch, a click on a
  // header row): at once unless something waits, even while the document pauses.
  void afterWaiting(std::function<void()> action);
  // As inOrder, for an action at a place of the document as the user saw it (a click on a header
  // row or on the breadcrumb, an entry of the outline): edits applied before it move the place
  // with the text.
  void atPlace(int64_t offset, std::function<void(int64_t offset)> action);
  // As inOrder, for an action whose outcome lands later (a search that selects what it finds, a
  // file read again off the interface thread): it calls `settled` once it has, and what comes
  // after it waits until then. Run at once, nothing waits for it unless it holds what follows (a
  // copy read off the interface thread, which a paste after it must find on the clipboard).
  void inOrderSettling(std::function<void(std::function<void()> settled)> action, bool holdsWhatFollows = false);

  // MARK: What waits

  // The pause may be over: what waits is applied in order once the document takes edits, and is
  // given up (onRefused) when the document no longer pauses but still refuses edits.
  void resume();
  // Gives up what waits, unapplied: the user chose to go on without it.
  void drop();
  // Another document came: what waited for the one it replaces is given up, with onRefused when
  // anything waited.
  void giveUp();
  // The document changed: the places that wait move with the text.
  void documentEdited(const BufferEdit& edit);

  // Inputs that wait.
  size_t count() const { return pending_.size(); }
  // Something the user did waits, or an action taken from what waited has not landed yet: what
  // comes now goes after it. Within an input being applied, what waits came after it.
  bool waits() const { return !applying_ && (awaitingSettled_ || !pending_.empty()); }
  bool hasToApply() const { return !applying_ && !pending_.empty(); }
  // What comes now waits: something waits, or the document pauses.
  bool mustWait() const;
  bool isApplying() const { return applying_; }

  // MARK: The tripwire

  // Whether a change of the document now comes before what the user did earlier: input waits and
  // neither an input is being applied nor an action's outcome is awaited.
  bool outOfTurn() const { return !applying_ && !awaitingSettled_ && !pending_.empty(); }
  // The entry point (as "EditController::select") is called now: trips when out of turn.
  void checkTurn(std::string_view entry) const;
  // None turns it off (the program's default).
  static void setTripwire(Tripwire tripwire);
  static bool isTripwireOn();
  // Turns it on as an abort when the environment asks; once, at start-up.
  static void setTripwireFromEnvironment();

 private:
  class Action;
  class Place;
  class Settling;

  explicit InputQueue(Later later);
  void drain();
  void clear();

  Later later_;
  // Oldest first.
  std::deque<std::unique_ptr<Input>> pending_;
  // Those among them that follow the text, oldest first: an edit moves only these.
  std::deque<Input*> followers_;
  bool drainPosted_ = false;
  bool applying_ = false;
  // An action applied from the queue whose outcome has not landed yet; the number of the last.
  bool awaitingSettled_ = false;
  uint64_t settlingTurn_ = 0;
};

}  // namespace quarn
