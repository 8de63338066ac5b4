#include "ui/notes_window.h"

#include <exception>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <utility>

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QVBoxLayout>

#include "text/token_spans.h"
#include "ui/roll_widget.h"

namespace tonwrit {

namespace {

constexpr char kTitle[] = "Notes - %1";
constexpr char kCantShow[] = "Can't show %1: %2";
constexpr char kCantReadText[] = "Can't read text file %1";
constexpr char kNoMemory[] = "not enough memory";
constexpr char kReading[] = "Reading %1 ...";
constexpr int kSwatchSize = 12;
const QColor kPlayingWord(255, 236, 140);

// The text as the pane shows it, and the token spans in its characters. Control bytes that the
// pane would turn into line breaks of another length show as spaces, so positions stay put.
std::pair<QString, std::vector<TokenSpan>> TextAndSpans(const std::string& bytes) {
  const std::vector<TokenSpan> byteSpans = TokenSpans(bytes);
  std::vector<TokenSpan> spans;
  spans.reserve(byteSpans.size());
  QString shown;
  std::size_t done = 0;
  // Pieces end where tokens start and end, always next to an ASCII byte, so decoding them one
  // by one gives the same characters as decoding the whole.
  auto decode = [&](std::size_t to) {
    shown += QString::fromUtf8(bytes.data() + done, static_cast<qsizetype>(to - done));
    done = to;
  };
  for (const TokenSpan& span : byteSpans) {
    decode(span.offset);
    const auto start = static_cast<std::uint32_t>(shown.size());
    decode(span.offset + std::size_t{span.length});
    spans.push_back({start, static_cast<std::uint32_t>(shown.size()) - start});
  }
  decode(bytes.size());
  for (QChar& c : shown) {
    if (c == QLatin1Char('\r') || c == QLatin1Char('\v') || c == QLatin1Char('\f') ||
        c == QLatin1Char('\a') || c == QLatin1Char('\b'))
      c = QLatin1Char(' ');
  }
  return {std::move(shown), std::move(spans)};
}

}  // namespace

NotesWindow::NotesWindow(QWidget* parent)
    : QWidget(parent, Qt::Window),
      roll(new RollWidget),
      horizontal(new QScrollBar(Qt::Horizontal)),
      vertical(new QScrollBar(Qt::Vertical)),
      legend(new QWidget),
      legendLayout(new QVBoxLayout(legend)),
      text(new QPlainTextEdit) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowTitle(QString::fromUtf8(kTitle).arg(QString()));
  auto* rollPane = new QWidget;
  auto* grid = new QGridLayout(rollPane);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  grid->addWidget(roll, 0, 0);
  grid->addWidget(vertical, 0, 1);
  grid->addWidget(horizontal, 1, 0);

  legendLayout->setContentsMargins(6, 6, 6, 6);
  legendLayout->addStretch();
  auto* legendScroll = new QScrollArea;
  legendScroll->setWidget(legend);
  legendScroll->setWidgetResizable(true);

  text->setReadOnly(true);
  text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  text->setPlaceholderText(QStringLiteral("The text shows here for a file just generated."));

  auto* side = new QSplitter(Qt::Vertical);
  side->addWidget(legendScroll);
  side->addWidget(text);
  side->setStretchFactor(1, 2);
  side->setSizes({220, 420});
  auto* split = new QSplitter(Qt::Horizontal);
  split->addWidget(rollPane);
  split->addWidget(side);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(split);
  resize(1100, 640);

  connect(roll, &RollWidget::NoteClicked, this, &NotesWindow::OnNoteClicked);
  connect(roll, &RollWidget::ViewChanged, this, &NotesWindow::SyncScrollBars);
  connect(horizontal, &QScrollBar::valueChanged, roll, &RollWidget::SetHorizontalPosition);
  connect(vertical, &QScrollBar::valueChanged, roll, &RollWidget::SetVerticalPosition);
  connect(text, &QPlainTextEdit::selectionChanged, this, &NotesWindow::OnSelectionChanged);
}

// One reading of a MIDI file and its text: what it was asked for, and what it made.
struct NotesWindow::Reading {
  enum class Outcome { kRead, kFailed, kNoMemory, kStopped };

  // Set on the GUI thread before the reading's thread starts; only read after.
  std::uint64_t number = 0;
  QString name;  // the MIDI file's name
  std::string midiPath;
  std::string textPath;  // empty: no text
  QString textName;
  std::vector<TokenStarts> tokenStarts;

  // The reading's thread only, until it queues Finish as its last act; the GUI thread after.
  Outcome outcome = Outcome::kFailed;
  SmfError error;  // kFailed: why the MIDI file cannot be shown (empty: the text)
  std::shared_ptr<const RollModel> model;
  QString text;
  TextLink link;

  void Run(const std::stop_token& stop) {
    auto read = std::make_shared<RollModel>();
    error = read->IndexFile(midiPath, stop);
    if (stop.stop_requested()) {
      outcome = Outcome::kStopped;
      return;
    }
    if (!error.ok())
      return;
    std::string bytes;
    if (!textPath.empty()) {
      std::ifstream in(textPath, std::ios::binary);
      if (!in)
        return;
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (stop.stop_requested()) {
      outcome = Outcome::kStopped;
      return;
    }
    auto [shown, spans] = TextAndSpans(bytes);
    text = std::move(shown);
    link = textPath.empty() ? TextLink() : TextLink(std::move(spans), std::move(tokenStarts));
    model = std::move(read);
    outcome = Outcome::kRead;
  }
};

NotesWindow::~NotesWindow() = default;

void NotesWindow::Open(const QString& midiPath) {
  Start(midiPath, QString(), {});
}

void NotesWindow::OpenRun(const QString& midiPath, const QString& textPath,
                          std::vector<TokenStarts> tokenStarts) {
  Start(midiPath, textPath, std::move(tokenStarts));
}

void NotesWindow::Start(const QString& midiPath, const QString& textPath,
                        std::vector<TokenStarts> tokenStarts) {
  StopReading();
  auto reading = std::make_shared<Reading>();
  reading->number = ++readings;
  reading->name = QFileInfo(midiPath).fileName();
  reading->midiPath = QFile::encodeName(midiPath).toStdString();
  reading->textPath =
      textPath.isEmpty() ? std::string() : QFile::encodeName(textPath).toStdString();
  reading->textName = QFileInfo(textPath).fileName();
  reading->tokenStarts = std::move(tokenStarts);
  loading = true;
  roll->SetNotice(QString::fromUtf8(kReading).arg(reading->name));
  reader = std::jthread([this, reading](const std::stop_token& stop) noexcept {
    // Nothing it throws leaves the thread: a failure is its outcome.
    try {
      reading->Run(stop);
    } catch (const std::bad_alloc&) {
      reading->outcome = Reading::Outcome::kNoMemory;
    } catch (...) {
      reading->outcome = Reading::Outcome::kNoMemory;
    }
    try {
      QMetaObject::invokeMethod(
          this, [this, reading] { Finish(reading); }, Qt::QueuedConnection);
    } catch (...) {
      // Without memory for the call, the window keeps saying it reads.
    }
  });
}

void NotesWindow::StopReading() {
  if (reader.joinable()) {
    reader.request_stop();
    stopped.emplace_back(readings, std::move(reader));
  }
  ++readings;  // what a reading begun before now finds is not shown
  loading = false;
  roll->SetNotice(QString());
}

void NotesWindow::closeEvent(QCloseEvent* event) {
  if (loading)
    StopReading();
  QWidget::closeEvent(event);
}

void NotesWindow::Finish(const std::shared_ptr<Reading>& reading) {
  // The reading's thread has made its last call: joining it takes no time.
  if (reading->number == readings) {
    reader.join();
  } else {
    for (auto entry = stopped.begin(); entry != stopped.end(); ++entry) {
      if (entry->first == reading->number) {
        entry->second.join();
        stopped.erase(entry);
        break;
      }
    }
    return;
  }
  loading = false;
  roll->SetNotice(QString());
  if (reading->outcome != Reading::Outcome::kRead) {
    if (reading->outcome == Reading::Outcome::kStopped)
      return;
    QString message;
    if (reading->outcome == Reading::Outcome::kNoMemory)
      message = QString::fromUtf8(kCantShow).arg(reading->name, QString::fromUtf8(kNoMemory));
    else if (!reading->error.ok())
      message = QString::fromUtf8(kCantShow).arg(reading->name,
                                                 QString::fromStdString(reading->error.Text()));
    else
      message = QString::fromUtf8(kCantReadText).arg(reading->textName);
    if (model == nullptr)
      hide();  // it has nothing to show
    emit Failed(message);
    return;
  }
  model = std::move(reading->model);
  link = std::move(reading->link);
  {
    const QSignalBlocker quiet(text);
    text->setPlainText(reading->text);
  }
  setWindowTitle(QString::fromUtf8(kTitle).arg(reading->name));
  roll->SetModel(model, reading->midiPath == shownPath ? KeepView::kYes : KeepView::kNo);
  shownPath = reading->midiPath;
  FillLegend();
  SyncScrollBars();
  emit Loaded();
}

void NotesWindow::FillLegend() {
  for (QCheckBox* entry : legendEntries)
    delete entry;
  legendEntries.clear();
  for (std::size_t track = 0; track < model->TrackCount(); ++track) {
    const std::string& trackName = model->Track(track).name;
    auto* entry = new QCheckBox(trackName.empty() ? QStringLiteral("Track %1").arg(track + 1)
                                                  : QString::fromUtf8(trackName));
    QPixmap swatch(kSwatchSize, kSwatchSize);
    swatch.fill(QColor::fromRgba(roll->TrackColour(track)));
    entry->setIcon(QIcon(swatch));
    entry->setChecked(!roll->TrackHidden(track));
    entry->setToolTip(QStringLiteral("%1 notes").arg(model->Track(track).noteCount));
    connect(entry, &QCheckBox::toggled, this,
            [this, track](bool shown) { roll->SetTrackHidden(track, !shown); });
    legendLayout->insertWidget(static_cast<int>(track), entry);
    legendEntries.push_back(entry);
  }
}

QCheckBox* NotesWindow::LegendEntry(std::size_t track) const {
  return track < legendEntries.size() ? legendEntries[track] : nullptr;
}

void NotesWindow::SyncScrollBars() {
  const QSignalBlocker quietH(horizontal);
  const QSignalBlocker quietV(vertical);
  horizontal->setRange(0, roll->HorizontalRange());
  horizontal->setPageStep(roll->RollArea().width());
  horizontal->setValue(static_cast<int>(roll->FirstTick() / roll->TicksPerPixel()));
  vertical->setRange(0, roll->VerticalRange());
  vertical->setPageStep(roll->RollArea().height());
  vertical->setValue(roll->ScrollY());
}

void NotesWindow::OnNoteClicked(std::size_t track, const SmfNote& note) {
  const std::optional<std::size_t> token = link.TokenOfNote(track, note.start);
  if (token)
    SelectToken(*token);
}

void NotesWindow::SelectToken(std::size_t token) {
  const TokenSpan& span = link.Spans()[token];
  QTextCursor cursor(text->document());
  cursor.setPosition(static_cast<int>(span.offset));
  cursor.setPosition(static_cast<int>(span.offset + span.length), QTextCursor::KeepAnchor);
  // The roll stays where the click was.
  selecting = true;
  text->setTextCursor(cursor);
  selecting = false;
  text->ensureCursorVisible();
}

void NotesWindow::OnSelectionChanged() {
  const QTextCursor cursor = text->textCursor();
  std::vector<std::optional<TickRange>> chosen;
  if (model != nullptr && cursor.hasSelection()) {
    const auto tokens = link.TokensIn(static_cast<std::uint64_t>(cursor.selectionStart()),
                                      static_cast<std::uint64_t>(cursor.selectionEnd()));
    if (tokens) {
      for (std::size_t track = 0; track < model->TrackCount(); ++track)
        chosen.push_back(link.TicksOf(track, tokens->first, tokens->second));
    }
  }
  // Where the chosen text starts to play, in view.
  std::optional<std::uint32_t> first;
  for (const std::optional<TickRange>& range : chosen) {
    if (range && (!first || range->from < *first))
      first = range->from;
  }
  if (first && !selecting)
    roll->ShowTick(*first);
  roll->SetChosen(std::move(chosen));
}

void NotesWindow::SetPlaybackSeconds(std::optional<double> seconds) {
  if (model == nullptr)
    return;
  if (!seconds) {
    roll->SetCursorTick(std::nullopt);
    text->setExtraSelections({});
    return;
  }
  const std::uint32_t tick = model->TickAt(*seconds);
  roll->SetCursorTick(tick);
  const std::optional<std::size_t> token = link.TokenOfNote(0, tick);
  if (!token) {
    text->setExtraSelections({});
    return;
  }
  const TokenSpan& span = link.Spans()[*token];
  QTextEdit::ExtraSelection playing;
  playing.format.setBackground(kPlayingWord);
  playing.cursor = QTextCursor(text->document());
  playing.cursor.setPosition(static_cast<int>(span.offset));
  playing.cursor.setPosition(static_cast<int>(span.offset + span.length), QTextCursor::KeepAnchor);
  text->setExtraSelections({playing});
  // Keep the word in view without touching the user's own selection.
  const QRect where = text->cursorRect(playing.cursor);
  if (!text->viewport()->rect().contains(where)) {
    QScrollBar* bar = text->verticalScrollBar();
    bar->setValue(playing.cursor.block().firstLineNumber() - 2);
  }
}

}  // namespace tonwrit
