// The frame's view: what the document's file holds, read only as far as it shows, and the way
// into the main dialog with that file. For a text its first lines, for an ensemble file its
// instruments, for a file that cannot be used why. Printing and its preview give empty pages.
//   view.ShowFile(path);  connect(&view, &CTonwritView::OpenInTonwrit, ..., run the dialog);
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPainter;
class QPlainTextEdit;
class QPrinter;
class QPushButton;

namespace tonwrit {

// At most this much of a text is read for its first lines, however long the book.
inline constexpr qsizetype kPreviewBytes = 4096;
inline constexpr qsizetype kPreviewLines = 20;

// The first lines of a text of which only head, its first bytes, was read (more: the file goes
// on after them): at most kPreviewLines, "…" when anything is left out, a sequence cut at the
// end dropped, invalid UTF-8 as U+FFFD, control characters but tabs as spaces.
[[nodiscard]] QString TextPreview(const QByteArray& head, bool more);

class CTonwritView : public QWidget {
  Q_OBJECT

 public:
  explicit CTonwritView(QWidget* parent = nullptr);

  // Shows the file (an empty path: no file, only the way into the main dialog).
  void ShowFile(const QString& path);
  [[nodiscard]] const QString& File() const noexcept { return file; }
  // The line over the contents and the contents, as shown.
  [[nodiscard]] QString Heading() const;
  [[nodiscard]] QString Contents() const;
  [[nodiscard]] QPushButton* OpenButton() const noexcept { return openButton; }

  void OnDraw(QPainter& painter);
  void OnFilePrint(QPrinter& printer);
  void OnFilePrintPreview(QPrinter& printer);

 signals:
  // "&Open in Tonwrit": the main dialog, started with the file shown (an empty path: none).
  void OpenInTonwrit(const QString& path);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Print(QPrinter& printer);
  void Show(const QString& heading, const QString& contents, bool usable);

  QString file;
  QLabel* heading;
  QPlainTextEdit* contents;
  QPushButton* openButton;
  QLabel* hint;
};

}  // namespace tonwrit
