// The least a Qt Widgets editor does at launch, the peer of the program's start in
// window_open_bench: a window with a text edit showing the start of the file named on the command
// line (at most 64 KiB of it, so that a huge file costs no more than a small one).
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QPlainTextEdit edit;
  if (argc > 1) {
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (file.open(QIODevice::ReadOnly)) edit.setPlainText(QString::fromUtf8(file.read(64 * 1024)));
    edit.setWindowTitle(QFileInfo(file).fileName());
  }
  edit.resize(1024, 768);
  edit.show();
  return application.exec();
}
