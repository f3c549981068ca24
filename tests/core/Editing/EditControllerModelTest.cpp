// Random sessions of editing against a plain string: typing, pasting and deleting at one or several
// carets, byte replacements, caret commands, undo and redo, saving and reloading. After every step
// the document must hold the model's bytes and every caret must lie inside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "Editing/EditController.h"
#include "Storage/LocalFileProvider.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::toBytes;
namespace fs = std::filesystem;

namespace {

struct Replacement {
  ByteRange range;
  std::string text;
};

// What a batch does: replacements sorted stably by start, each dropped when it starts before the
// end of the last one kept, applied from the end backwards.
std::string applied(std::string text, std::vector<Replacement> edits) {
  std::stable_sort(edits.begin(), edits.end(),
                   [](const Replacement& a, const Replacement& b) { return a.range.lower < b.range.lower; });
  std::vector<Replacement> kept;
  for (Replacement& edit : edits) {
    if (kept.empty() || edit.range.lower >= kept.back().range.upper) kept.push_back(std::move(edit));
  }
  for (auto edit = kept.rbegin(); edit != kept.rend(); ++edit) {
    text.replace(size_t(edit->range.lower), size_t(edit->range.count()), edit->text);
  }
  return text;
}

class Session {
 public:
  Session(fs::path file, uint32_t seed) : file_(std::move(file)), random_(seed) {
    saved_ = "ab ab\nxy ab\n\nab\n";
    quarn::test::writeFile(file_, saved_);
    reload();
  }

  void step(int number) {
    const std::string before = model_;
    const size_t stepsBefore = controller_->undo->undoManager->undoCount();
    bool replayed = false;
    const int64_t op = pick(0, 15);
    history_ += " " + std::to_string(op);
    switch (op) {
      case 0:
      case 1:
      case 2: {  // a keystroke
        const std::string key(1, "ab \nx"[pick(0, 4)]);
        model_ = applied(model_, atEverySelection(key));
        controller_->insertText(key, true, EditActionName::kTyping);
        break;
      }
      case 3: {
        const std::string text = pick(0, 1) ? "ab" : "ab\nab ";
        model_ = applied(model_, atEverySelection(text));
        controller_->insertText(text, false, EditActionName::kPaste);
        break;
      }
      case 4:
      case 5: {
        model_ = applied(model_, deletions(false));
        controller_->deleteBackward();
        break;
      }
      case 6: {
        model_ = applied(model_, deletions(true));
        controller_->deleteForward();
        break;
      }
      case 7: {
        std::vector<Replacement> cut;
        for (const Selection& s : controller_->carets().all()) {
          if (!s.isCaret()) cut.push_back({s.range(), ""});
        }
        model_ = applied(model_, cut);
        controller_->deleteSelection(EditActionName::kCut);
        break;
      }
      case 8: {  // the byte view, also replacing bytes with themselves
        const ByteRange range = anyRange(4);
        const std::string text = pick(0, 2) ? model_.substr(size_t(range.lower), size_t(range.count())) : "xy";
        model_ = applied(model_, {{range, text}});
        controller_->replaceBytes(range, toBytes(text), "Replace Bytes");
        break;
      }
      case 9: {
        std::vector<Selection> selections;
        for (int64_t i = pick(1, 3); i > 0; --i) {
          const ByteRange range = anyRange(5);
          selections.push_back(pick(0, 1) ? Selection{range.lower, range.upper} : Selection{range.upper, range.lower});
        }
        controller_->setSelections(std::move(selections));
        break;
      }
      case 10:
        controller_->select(anyRange(5));
        controller_->addNextOccurrence();
        break;
      case 11: controller_->addCaretVertical(pick(0, 1) ? 1 : -1); break;
      case 12: controller_->moveHorizontally(pick(0, 1) ? 1 : -1, pick(0, 1)); break;
      case 13:
      case 14:
        undoOrRedo(op == 13);
        replayed = true;
        break;
      default:
        if (pick(0, 3)) {
          save();
        } else {
          reload();
        }
    }
    // A new step (an undo or redo moves steps between the stacks instead).
    if (!replayed && controller_->undo->undoManager->undoCount() > stepsBefore) {
      undone_.push_back(before);
      redone_.clear();
    }
    check(number);
  }

  int droppedHistories = 0;

 private:
  int64_t pick(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(random_); }

  ByteRange anyRange(int64_t longest) {
    const int64_t n = int64_t(model_.size());
    const int64_t lower = pick(0, n);
    return {lower, std::min(n, lower + pick(0, longest))};
  }

  std::vector<Replacement> atEverySelection(const std::string& text) const {
    std::vector<Replacement> edits;
    for (const Selection& s : controller_->carets().all()) edits.push_back({s.range(), text});
    return edits;
  }

  // The text is ASCII without carriage returns: a character is one byte.
  std::vector<Replacement> deletions(bool forward) const {
    const int64_t n = int64_t(model_.size());
    std::vector<Replacement> edits;
    for (const Selection& s : controller_->carets().all()) {
      if (!s.isCaret()) {
        edits.push_back({s.range(), ""});
      } else if (forward && s.head < n) {
        edits.push_back({{s.head, s.head + 1}, ""});
      } else if (!forward && s.head > 0) {
        edits.push_back({{s.head - 1, s.head}, ""});
      }
    }
    return edits;
  }

  void undoOrRedo(bool undo) {
    UndoManager& manager = *controller_->undo->undoManager;
    if (!(undo ? manager.canUndo() : manager.canRedo())) return;
    const int dropped = droppedHistories;
    const std::string before = model_;
    std::vector<std::string>& from = undo ? undone_ : redone_;
    std::vector<std::string>& to = undo ? redone_ : undone_;
    if (undo) {
      manager.undo();
    } else {
      manager.redo();
    }
    if (droppedHistories > dropped) {
      // The step held text of the file before the last save: nothing changed and no step is left.
      undone_.clear();
      redone_.clear();
      return;
    }
    ASSERT_FALSE(from.empty());
    model_ = from.back();
    from.pop_back();
    to.push_back(before);
  }

  // As the window saves: the file gets the document's bytes, the document reads the new file and
  // the undo history stays.
  void save() {
    const fs::path staged = file_.string() + ".staged";
    quarn::test::writeFile(staged, model_);
    fs::rename(staged, file_);
    buffer_->rebaseline(std::make_shared<LocalFileProvider>(file_));
    ASSERT_TRUE(quarn::test::waitForIndex(*buffer_));
    controller_->undo->markSaved();
    saved_ = model_;
  }

  // As the window reloads from disk: a new document over the file, with a new edit controller.
  void reload() {
    buffer_ = quarn::test::openIndexed(std::make_shared<LocalFileProvider>(file_));
    ASSERT_TRUE(buffer_);
    controller_ = EditController::create(buffer_, std::make_shared<StaticEditingPreferences>());
    controller_->undo->copyLimit = 3;  // most removed text is held by reference to the file
    controller_->undo->onNotice = [this](const std::string&) { ++droppedHistories; };
    model_ = saved_;
    undone_.clear();
    redone_.clear();
  }

  void check(int number) const {
    ASSERT_EQ(quarn::test::contentOf(*buffer_), model_) << "step " << number << ", operations" << history_;
    ASSERT_EQ(buffer_->check(), std::nullopt) << "step " << number;
    const int64_t n = buffer_->byteCount();
    std::vector<Selection> all = controller_->carets().extras;
    all.push_back(controller_->carets().primary);
    for (const Selection& s : all) {
      ASSERT_TRUE(0 <= s.lower() && s.upper() <= n)
          << "step " << number << ": " << s.anchor << ".." << s.head << " in " << n << " bytes";
    }
  }

  fs::path file_;
  std::mt19937 random_;
  std::string model_;
  std::string saved_;
  std::vector<std::string> undone_;  // the text before each undo step, oldest first
  std::vector<std::string> redone_;
  std::string history_;
  std::shared_ptr<PieceTableBuffer> buffer_;
  std::shared_ptr<EditController> controller_;
};

}  // namespace

TEST(EditControllerModelTest, RandomSessionsKeepTheBytesAndTheCaretsInsideTheDocument) {
  quarn::test::TempDir dir;
  int droppedHistories = 0;
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Session session(dir / ("doc" + std::to_string(seed) + ".txt"), seed);
    for (int step = 0; step < 300; ++step) {
      session.step(step);
      if (::testing::Test::HasFatalFailure()) return;
    }
    droppedHistories += session.droppedHistories;
  }
  EXPECT_GT(droppedHistories, 0) << "saves should have left some history that cannot be replayed";
}
