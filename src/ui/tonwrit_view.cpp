/*
 * Shows a short account of one file above a button that passes its path on: the first lines of a
 * text, or one line for each instrument of an ensemble. ShowFile remembers the path, looks at the
 * file and ends in one call of Show, which sets heading, contents and button together so that they
 * cannot disagree. TextPreview and InstrumentLines only build the strings for it. Screen painting,
 * printing and print preview meet in OnDraw, each with its own painter.
 */
#include "ui/tonwrit_view.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

#include "conversion/ensemble_file.h"
#include "instruments/gm_programs.h"
#include "instruments/instrument_settings.h"
#include "ui/resources.h"
#include "ui/ui_services.h"

namespace tonwrit {

namespace {

constexpr char kOpenButton[] = "&Open in Tonwrit";
constexpr char kHintWithFile[] = "Opens the main dialog with this file, as \"Datei > Neu\" does.";
constexpr char kHintWithout[] = "Opens the main dialog, as \"Datei > Neu\" does.";
constexpr char kNoFile[] = "No file is open.";
constexpr char kTextBegins[] = "The text %1 begins:";
constexpr char kTextEmpty[] = "The text %1 is empty.";
constexpr char kEnsembleOfOne[] = "The ensemble %1, with one instrument:";
constexpr char kEnsembleOf[] = "The ensemble %1, with %2 instruments:";
constexpr char kEnsembleEmpty[] = "The ensemble %1 has no instruments.";
constexpr char kBadEnsemble[] = "%1 is no ensemble Tonwrit can load:";
constexpr char kCantRead[] = "Can't read %1: %2";
constexpr char kInstrumentLine[] = "%1. %2: %3, channel %4";
constexpr char kProgram[] = "%1 (%2)";

// How many bytes the UTF-8 sequence that starts with lead has (1 for a byte that starts none).
qsizetype SequenceLength(unsigned char lead) {
  // The tests run from the highest limit down, so each one only sees what the earlier ones left:
  // 0xF0 gives 4, 0xE2 gives 3, 0xC3 gives 2, and a continuation byte such as 0x82 falls through
  // to 1.
  if (lead >= 0xF0) {
    return 4;
  }
  if (lead >= 0xE0) {
    return 3;
  }
  return lead >= 0xC0 ? 2 : 1;
}

// One line per instrument: its name, its sound and its channel, each as the ensemble gives it or
// else as "&Add ..." makes it at that place.
QString InstrumentLines(const Ensemble& ensemble) {
  QStringList lines;
  for (std::size_t place = 0; place < ensemble.instruments.size(); ++place) {
    const std::unique_ptr<tnw_I_Filter> instrument =
        NewInstrument(static_cast<std::int32_t>(place));
    ApplySettings(*instrument, ensemble.instruments[place], nullptr);
    // Read back from the instrument, not from the ensemble's entry, so that values the entry
    // leaves out are those the new instrument came with.
    const InstrumentSettings settings = SettingsOf(*instrument);
    const std::int32_t channel = settings.channel.value_or(0);
    QString sound = QString::fromUtf8(kNoneEntry);
    // The percussion channel is tested first: there the drum kit is named even when a program is
    // set.
    if (channel == kPercussionChannel) {
      sound = QString::fromUtf8(kSoundDrumKit);
    } else if (settings.program) {
      sound = QString::fromUtf8(kProgram).arg(FromBytes(GmProgramName(*settings.program)),
                                              QString::number(*settings.program));
    }
    // All four values go into one arg call, which replaces the markers in a single pass. With
    // chained calls, an instrument name containing "%2" would be taken for a marker.
    lines.append(QString::fromUtf8(kInstrumentLine)
                     .arg(QString::number(place + 1),
                          FromBytes(settings.instrumentName.value_or(std::string())), sound,
                          QString::number(channel)));
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace

QString TextPreview(const QByteArray& head, bool more) {
  QByteArray bytes = head;
  if (more) {
    // The read may have stopped inside a character: it is not shown as an invalid one.
    qsizetype lead = bytes.size() - 1;
    // Steps back over continuation bytes to the last lead byte, at most to the fourth byte from
    // the end, as no sequence is longer. With 10 bytes ending in E2 82, lead goes from 9 to 8; 8 +
    // 3 is more than 10, so the bytes are cut to 8. A complete character at the end stays. For
    // empty input lead is -1 and nothing is touched.
    while (lead > 0 && bytes.size() - lead < 4 &&
           (static_cast<unsigned char>(bytes[lead]) & 0xC0) == 0x80) {
      --lead;
    }
    if (lead >= 0 &&
        lead + SequenceLength(static_cast<unsigned char>(bytes[lead])) > bytes.size()) {
      bytes.truncate(lead);
    }
  }
  QString text = QString::fromUtf8(bytes);
  for (QChar& c : text) {
    if (c.category() == QChar::Other_Control && c != QLatin1Char('\t') && c != QLatin1Char('\n')) {
      c = QLatin1Char(' ');  // a carriage return among them
    }
  }
  QStringList lines = text.split(QLatin1Char('\n'));
  // Splitting "a\n" gives "a" and an empty string, which would show as an extra line. Text without
  // any line feed gives one entry, which stays even when empty.
  if (!more && lines.size() > 1 && lines.constLast().isEmpty()) {
    lines.removeLast();  // the line feed that ends the file
  }
  if (lines.size() > kPreviewLines) {
    lines.resize(kPreviewLines);
    more = true;
  }
  // This also takes away the carriage returns turned into spaces above: "a\r\n" became "a \n" and
  // ends as "a". Tabs at the end of a line stay.
  for (QString& line : lines) {
    while (line.endsWith(QLatin1Char(' '))) {
      line.chop(1);
    }
  }
  if (more) {
    // The ellipsis is a line of its own, so the result can have kPreviewLines + 1 lines.
    lines.append(QStringLiteral("\u2026"));
  }
  return lines.join(QLatin1Char('\n'));
}

CTonwritView::CTonwritView(QWidget* parent)
    : QWidget(parent),
      heading(new QLabel),
      contents(new QPlainTextEdit),
      openButton(new QPushButton(QString::fromUtf8(kOpenButton))),
      hint(new QLabel) {
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
  heading->setWordWrap(true);
  heading->setTextFormat(Qt::PlainText);
  contents->setReadOnly(true);
  contents->setAcceptDrops(false);  // a file dropped on it goes to the frame
  contents->setFrameShape(QFrame::NoFrame);
  contents->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  hint->setWordWrap(true);
  auto* actions = new QHBoxLayout;
  actions->addWidget(openButton);
  actions->addWidget(hint, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading);
  layout->addWidget(contents, 1);
  layout->addLayout(actions);
  // The path is read at the click, so this one connection serves every later ShowFile. With no
  // file open it sends an empty path.
  connect(openButton, &QPushButton::clicked, this, [this] { emit OpenInTonwrit(file); });
  ShowFile(QString());
}

void CTonwritView::ShowFile(const QString& path) {
  file = path;
  hint->setText(QString::fromUtf8(path.isEmpty() ? kHintWithout : kHintWithFile));
  if (path.isEmpty()) {
    Show(QString::fromUtf8(kNoFile), QString(), true);
    return;
  }
  const QString name = QFileInfo(path).fileName();
  // The main dialog's own rule: an ensemble by its suffix, any other file a text.
  if (QFileInfo(path).suffix().compare(QString::fromUtf8(kEnsembleSuffix), Qt::CaseInsensitive) ==
      0) {
    // Opened here only to get the system's reason when the file cannot be read; ReadEnsembleFile
    // gets the path, not this handle.
    QFile check(path);
    if (!check.open(QIODevice::ReadOnly)) {
      Show(QString::fromUtf8(kCantRead).arg(name, check.errorString()), QString(), false);
      return;
    }
    const Ensemble ensemble = ReadEnsembleFile(QFile::encodeName(path).toStdString());
    if (!ensemble.ok()) {
      Show(QString::fromUtf8(kBadEnsemble).arg(name), FromBytes(ensemble.error), false);
    } else if (ensemble.instruments.empty()) {
      Show(QString::fromUtf8(kEnsembleEmpty).arg(name), QString(), true);
    } else {
      const std::size_t count = ensemble.instruments.size();
      const QString line = count == 1
                               ? QString::fromUtf8(kEnsembleOfOne).arg(name)
                               : QString::fromUtf8(kEnsembleOf).arg(name, QString::number(count));
      Show(line, InstrumentLines(ensemble), true);
    }
    return;
  }
  QFile text(path);
  if (!text.open(QIODevice::ReadOnly)) {
    Show(QString::fromUtf8(kCantRead).arg(name, text.errorString()), QString(), false);
    return;
  }
  // One byte more than is shown tells whether the text goes on: a file of exactly kPreviewBytes
  // bytes gives more = false, one byte longer gives true. The extra byte is cut off again below.
  QByteArray head = text.read(kPreviewBytes + 1);
  // An empty result can mean an empty file or a failed read; only the error state tells them
  // apart.
  if (head.isEmpty() && text.error() != QFileDevice::NoError) {
    Show(QString::fromUtf8(kCantRead).arg(name, text.errorString()), QString(), false);
    return;
  }
  const bool more = head.size() > kPreviewBytes;
  head.truncate(kPreviewBytes);
  if (head.isEmpty()) {
    Show(QString::fromUtf8(kTextEmpty).arg(name), QString(), true);
    return;
  }
  Show(QString::fromUtf8(kTextBegins).arg(name), TextPreview(head, more), true);
}

// Empty contents hide the text field, leaving just the heading. usable is false where the file
// could not be read or loaded, so the button cannot pass it on.
void CTonwritView::Show(const QString& headingText, const QString& contentsText, bool usable) {
  heading->setText(headingText);
  contents->setPlainText(contentsText);
  contents->setVisible(!contentsText.isEmpty());
  openButton->setEnabled(usable);
}

QString CTonwritView::Heading() const {
  return heading->text();
}

QString CTonwritView::Contents() const {
  return contents->toPlainText();
}

void CTonwritView::OnDraw(QPainter& /*painter*/) {}

void CTonwritView::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  OnDraw(painter);
}

void CTonwritView::OnFilePrint(QPrinter& printer) {
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() == QDialog::Accepted) {
    Print(printer);
  }
}

void CTonwritView::OnFilePrintPreview(QPrinter& printer) {
  QPrintPreviewDialog preview(&printer, this);
  // The preview can ask for the pages more than once while it is open, and each time hands over
  // the printer to draw on, so the lambda uses target and not the printer given above.
  connect(&preview, &QPrintPreviewDialog::paintRequested, this,
          [this](QPrinter* target) { Print(*target); });
  preview.exec();
}

void CTonwritView::Print(QPrinter& printer) {
  QPainter painter;
  // begin fails when the printer cannot be started; then nothing is drawn and end is not called.
  if (painter.begin(&printer)) {
    OnDraw(painter);
    painter.end();
  }
}

}  // namespace tonwrit
