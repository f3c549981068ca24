/*
 * Sends hand-made drag and drop events straight to a view and checks that the file lookup, the
 * offer on entering and the drop agree for each kind of drag. Helpers turn paths into URLs and
 * URLs into mime data, and a table pairs each drag with the one file it should open, or with none.
 * Files that reach the view's callback are collected and compared for each case.
 */
#include "ui/Chrome/DropTargetView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QUrl>

#include "support/TestFiles.h"

using namespace quarn;

namespace {

std::unique_ptr<QMimeData> dragOf(const std::vector<QUrl>& urls) {
  auto data = std::make_unique<QMimeData>();
  data->setUrls(QList<QUrl>(urls.begin(), urls.end()));
  return data;
}

QUrl fileURL(const std::filesystem::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }

// Whether entering the view with the drag is offered the copy.
bool offersCopy(DropTargetView& view, const QMimeData& data) {
  // The event keeps only a pointer to the mime data, which must outlive it. Move is allowed as
  // well as copy, so acceptance alone would not tell which one the view chose.
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  // sendEvent delivers before it returns, so the answer can be read from the event on the stack.
  QApplication::sendEvent(&view, &enter);
  return enter.isAccepted() && enter.dropAction() == Qt::CopyAction;
}

bool drop(DropTargetView& view, const QMimeData& data) {
  QDropEvent event(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&view, &event);
  return event.isAccepted();
}

}  // namespace

TEST(DropTargetViewTest, TakesOnlyTheFirstItemAndNeverAFolder) {
  test::TempDir dir;
  for (const char* name : {"a.log", "b.log", "c.log"}) test::writeFile(dir / name, "x");
  std::filesystem::create_directory(dir / "folder");

  DropTargetView view;
  EXPECT_TRUE(view.acceptDrops());
  std::vector<std::filesystem::path> opened;
  // Runs during drop(), so opened is complete as soon as that returns.
  view.onFileDropped = [&](const std::filesystem::path& file) { opened.push_back(file); };

  struct Case {
    const char* what;
    std::vector<QUrl> urls;
    // No value means the drag must be refused on entering and on dropping.
    std::optional<std::filesystem::path> file;
  };
  // The three files start with b.log, so picking by name instead of by position would wrongly give
  // a.log. With a folder first, the a.log behind it must not be used as a fallback.
  const Case cases[] = {
      {"one file", {fileURL(dir / "a.log")}, dir / "a.log"},
      {"three files", {fileURL(dir / "b.log"), fileURL(dir / "a.log"), fileURL(dir / "c.log")}, dir / "b.log"},
      {"a folder", {fileURL(dir / "folder")}, std::nullopt},
      {"a folder first", {fileURL(dir / "folder"), fileURL(dir / "a.log")}, std::nullopt},
      {"a web address", {QUrl("https://example.com/a.log")}, std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The list is shared by the cases; without clearing, the file of an earlier case would count
    // against the next.
    opened.clear();
    std::unique_ptr<QMimeData> data = dragOf(c.urls);
    EXPECT_EQ(DropTargetView::fileURL(data.get()), c.file);
    EXPECT_EQ(offersCopy(view, *data), c.file.has_value());
    EXPECT_EQ(drop(view, *data), c.file.has_value());
    EXPECT_EQ(opened, c.file ? std::vector<std::filesystem::path>{*c.file} : std::vector<std::filesystem::path>{});
  }

  // Text without addresses is no file either.
  QMimeData text;
  // The path belongs to a file that exists, so the refusal can only come from the drag carrying
  // text instead of URLs.
  text.setText(QString::fromStdString((dir / "a.log").string()));
  EXPECT_FALSE(offersCopy(view, text));
}
