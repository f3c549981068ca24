#pragma once
// Go to Line before the line index has reached the line. The request waits, the window saying
// where the view is going, until the index knows the line; then the current lens shows it, and in
// the text lens the caret follows as soon as the document takes edits. Until then the caret stays
// where it was and the document takes no typing, so nothing typed meanwhile lands on a line the
// user did not ask for. A waiting request is given up when the user moves the view, when another
// lens or document takes the window, when the index fails, or when a later request overtakes it.
// Main thread.
#include <cstdint>
#include <memory>
#include <optional>

namespace quarn {

class PieceTableBuffer;

// What the flow needs from its window.
class GoToLineHost {
 public:
  virtual ~GoToLineHost() = default;
  // The document the window shows; nothing without one.
  virtual std::shared_ptr<PieceTableBuffer> shownDocument() const = 0;
  // The line or row at the top of the current lens's view. A change the flow did not make is the
  // user's own move.
  virtual int64_t viewTop() const = 0;
  // The current lens shows the line, one the index knows.
  virtual void showLine(int64_t line) = 0;
  // The caret can go onto a line now: the text lens's document takes edits. A lens without a caret
  // answers true.
  virtual bool canPlaceCaret() const = 0;
  // The text lens's caret at the start of the line; nothing in other lenses.
  virtual void placeCaret(int64_t line) = 0;
  // The 0-based line the view is going to, for the window's progress; nothing once it is there or
  // the request was given up.
  virtual void showGoingToLine(std::optional<int64_t> line) = 0;
};

class GoToLineFlow {
 public:
  explicit GoToLineFlow(GoToLineHost& host) : host_(host) {}

  // The 0-based line asked for in the shown document. A line past the end of a complete index
  // goes to the last line.
  void goToLine(int64_t line);
  // The index reported progress, after the views took it: a waiting request goes on if it can.
  void indexDidProgress();
  // Another lens or document took the window, or the user went elsewhere: a waiting request ends.
  void giveUp();

  // The line a request waits for.
  std::optional<int64_t> waitingLine() const;

 private:
  struct Pending {
    std::weak_ptr<PieceTableBuffer> document;
    int64_t line = 0;
    // Where the flow last left the view.
    int64_t top = 0;
    bool shown = false;
  };
  void advance();

  GoToLineHost& host_;
  std::optional<Pending> pending_;
};

}  // namespace quarn
