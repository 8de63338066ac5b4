/*
 * Shows a MIDI file as a roll beside the text it was made from, plays parts of it and exports both
 * as a page. Open, OpenRun and OpenRunShared all go through Start, which reads the files on a
 * thread of their own; the result comes back to the GUI thread in Finish, which swaps model, link,
 * text and sentences in one go. A selection in the text becomes tick ranges in the roll, and a
 * click on a note becomes a selection in the text, both by way of the link. Playback cuts an
 * excerpt from the model, and its start tick turns the player's seconds into places in the whole
 * piece. The counter readings decides whether a result still counts, so it must move with every
 * start and stop.
 */
#include "ui/notes_window.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <fstream>
#include <new>
#include <string>
#include <utility>

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QSplitter>
#include <QVBoxLayout>

#include "page/read_along_page.h"
#include "text/token_spans.h"
#include "ui/listening_panel.h"
#include "ui/notes_player.h"
#include "ui/render_export.h"
#include "ui/resources.h"
#include "ui/roll_widget.h"
#include "ui/text_pane.h"
#include "ui/track_legend.h"
#include "ui/ui_services.h"

namespace tonwrit {

namespace {

constexpr char kTitle[] = "Notes - %1";
constexpr char kCantShow[] = "Can't show %1: %2";
constexpr char kCantReadText[] = "Can't read text file %1";
constexpr char kNoMemory[] = "not enough memory";
constexpr char kReading[] = "Reading %1 ...";

// The whole file in one read; false when it cannot be read.
bool ReadWhole(const std::string& path, std::string& bytes) {
  // Opened at its end, so that tellg gives the size at once.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in)
    return false;
  const std::streamoff size = in.tellg();
  if (size < 0 || !in.seekg(0))
    return false;
  bytes.resize(static_cast<std::size_t>(size));
  in.read(bytes.data(), size);
  // Reading past the end sets the fail bit together with the end bit, so a file that has shrunk is
  // told from a real read error by eof(). If 100 bytes were measured and 80 are left, gcount is 80
  // and the text is cut to that.
  if (!in && !in.eof())
    return false;
  // A file cut short meanwhile: what it still held.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return true;
}

}  // namespace

// The widgets are made without a parent; the layouts and splitters below take them over.
// MakeToolbar connects to roll and text, so it has to come after both exist.
NotesWindow::NotesWindow(QWidget* parent, UiServices* services)
    : QWidget(parent, Qt::Window),
      services(services),
      roll(new RollWidget),
      horizontal(new QScrollBar(Qt::Horizontal)),
      vertical(new QScrollBar(Qt::Vertical)),
      legend(new TrackLegend(*roll)),
      text(new tonwrit::TextPane),
      link(std::make_shared<const TextLink>()) {
  // Closing only hides the window, so the file it showed is still there when it is shown again.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowTitle(QString::fromUtf8(kTitle).arg(QString()));
  auto* rollPane = new QWidget;
  auto* grid = new QGridLayout(rollPane);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  grid->addWidget(roll, 0, 0);
  grid->addWidget(vertical, 0, 1);
  grid->addWidget(horizontal, 1, 0);

  // A change of what sounds is taken up at once while music plays; Replay does nothing otherwise.
  connect(legend, &TrackLegend::SoundChanged, this, &NotesWindow::Replay);

  text->SetPlaceholderText(QStringLiteral("The text shows here for a file just generated."));

  auto* side = new QSplitter(Qt::Vertical);
  side->addWidget(legend);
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
  layout->addWidget(MakeToolbar());
  layout->addWidget(split);
  resize(1100, 640);

  connect(roll, &RollWidget::NoteClicked, this, &NotesWindow::OnNoteClicked);
  // Roll and scroll bars drive each other: the bars move the roll here, and SyncScrollBars sets
  // the bars with their signals blocked, which keeps the two from calling each other in a circle.
  connect(roll, &RollWidget::ViewChanged, this, &NotesWindow::SyncScrollBars);
  connect(horizontal, &QScrollBar::valueChanged, roll, &RollWidget::SetHorizontalPosition);
  connect(vertical, &QScrollBar::valueChanged, roll, &RollWidget::SetVerticalPosition);
  connect(text, &TextPane::SelectionChanged, this, &NotesWindow::OnSelectionChanged);
  // Sentence by sentence: anywhere in the window with Ctrl, a letter alone in the roll or text.
  auto step = [this](const QKeySequence& keys, QWidget* where, Qt::ShortcutContext context,
                     int by) {
    // The context decides where the keys work: a bare N or P acts only while the roll or the text
    // itself has the focus, so each of the two gets a shortcut of its own.
    auto* shortcut = new QShortcut(keys, where);
    shortcut->setContext(context);
    connect(shortcut, &QShortcut::activated, this, [this, by] { StepSentence(by); });
  };
  step(QKeySequence(Qt::CTRL | Qt::Key_Down), this, Qt::WindowShortcut, 1);
  step(QKeySequence(Qt::CTRL | Qt::Key_Up), this, Qt::WindowShortcut, -1);
  for (QWidget* where : {static_cast<QWidget*>(roll), static_cast<QWidget*>(text)}) {
    step(QKeySequence(Qt::Key_N), where, Qt::WidgetShortcut, 1);
    step(QKeySequence(Qt::Key_P), where, Qt::WidgetShortcut, -1);
  }
}

QWidget* NotesWindow::MakeToolbar() {
  auto* bar = new QWidget;
  bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);  // the roll takes the height
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  auto* play = new QPushButton(QStringLiteral("&Play"));
  auto* stop = new QPushButton(QStringLiteral("&Stop"));
  loop = new QCheckBox(QStringLiteral("&Loop"));
  auto* fitPiece = new QPushButton(QStringLiteral("&Fit piece"));
  auto* fitRange = new QPushButton(QStringLiteral("Fit pitch &range"));
  exportPage = new QPushButton(QStringLiteral("&Export page..."));
  exportPage->setToolTip(QStringLiteral("The text and its music as one web page (Ctrl+E)"));
  position = new QLabel;
  // What it says (a position, an export's end) never widens the window: it takes the room left.
  position->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  for (QWidget* control :
       std::initializer_list<QWidget*>{play, stop, loop, fitPiece, fitRange, exportPage}) {
    // A click leaves the focus where it was, so that Space goes on playing and stopping.
    control->setFocusPolicy(Qt::TabFocus);
    row->addWidget(control);
  }
  row->addWidget(position, 1);

  // Made here and used by nearly every playback method, so nothing may play before the toolbar
  // exists.
  player = new NotesPlayer(this);
  connect(play, &QPushButton::clicked, this, &NotesWindow::Play);
  connect(stop, &QPushButton::clicked, this, &NotesWindow::StopPlayback);
  connect(fitPiece, &QPushButton::clicked, roll, &RollWidget::FitPiece);
  connect(fitRange, &QPushButton::clicked, roll, &RollWidget::FitPitchRange);
  connect(exportPage, &QPushButton::clicked, this, &NotesWindow::ExportPage);
  exportShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_E), this);
  connect(exportShortcut, &QShortcut::activated, this, &NotesWindow::ExportPage);
  // Needs the button and the shortcut, so it comes after both. No file is shown yet, which leaves
  // both disabled until Finish calls it again.
  UpdateExportPage();
  // A quit from outside (the session ending) ends the export too, not only the window's close.
  connect(qApp, &QCoreApplication::aboutToQuit, this, &NotesWindow::StopExport);
  // While the music plays, a click on the ruler or a new span there plays from there on.
  const auto playAgain = [this] {
    // Without this check a click on the ruler would start music in a silent window instead of only
    // placing the cursor.
    if (player->Playing())
      Play();
  };
  connect(roll, &RollWidget::Located, this, playAgain);
  connect(roll, &RollWidget::SpanSelected, this, playAgain);
  connect(player, &NotesPlayer::Moved, this, &NotesWindow::ShowPosition);
  connect(player, &NotesPlayer::Ended, this, &NotesWindow::OnPlaybackEnded);
  connect(player, &NotesPlayer::Failed, this, &NotesWindow::Failed);
  // Roll and text get their keys before the window does, so eventFilter has to see them first for
  // Space, Escape and the closing keys.
  roll->installEventFilter(this);
  text->installEventFilter(this);
  return bar;
}

// One reading of a MIDI file and its text: what it was asked for, and what it made.
struct NotesWindow::Reading {
  // Finish says nothing for kStopped. kFailed covers two cases, told apart by error: set, the MIDI
  // file was at fault; empty, the text.
  enum class Outcome { kRead, kFailed, kNoMemory, kStopped };

  // Set on the GUI thread before the reading's thread starts; only read after.
  std::uint64_t number = 0;
  QString name;  // the MIDI file's name
  std::string midiPath;
  std::string textPath;  // empty: no text
  QString textName;
  std::vector<TokenStarts> tokenStarts;
  std::shared_ptr<const std::vector<TokenStarts>> sharedStarts;  // copied into tokenStarts

  // The reading's thread only, until it queues Finish as its last act; the GUI thread after.
  Outcome outcome = Outcome::kFailed;
  SmfError error;  // kFailed: why the MIDI file cannot be shown (empty: the text)
  std::shared_ptr<const RollModel> model;
  std::shared_ptr<const PaneText> text;
  std::shared_ptr<const TextLink> link;
  std::vector<SentenceSpan> sentences;

  // Leaves outcome at kFailed on each early return and sets kRead as the last step, so a half-made
  // reading can't pass for a whole one. The stop is looked at again after each slow step.
  void Run(const std::stop_token& stop) {
    // Copied here rather than in Start, so that a long list doesn't hold up the GUI thread. The
    // link needs a vector of its own to take over.
    if (sharedStarts)
      tokenStarts = *sharedStarts;
    auto read = std::make_shared<RollModel>();
    error = read->IndexFile(midiPath, stop);
    if (stop.stop_requested()) {
      outcome = Outcome::kStopped;
      return;
    }
    if (!error.ok())
      return;
    std::string bytes;
    // Without a text path bytes stays empty and the steps below run on an empty text.
    if (!textPath.empty() && !ReadWhole(textPath, bytes))
      return;
    if (stop.stop_requested()) {
      outcome = Outcome::kStopped;
      return;
    }
    // Everything the window needs of the text is made here, so that showing it is a swap.
    std::vector<TokenSpan> spans = TokenSpans(bytes);
    // Needs the spans, so it comes before they are moved into the link; for the same reason bytes
    // is moved away only after both have been made from it.
    sentences = SentenceSpans(bytes, spans);
    link = textPath.empty()
               ? std::make_shared<const TextLink>()
               : std::make_shared<const TextLink>(std::move(spans), std::move(tokenStarts));
    text = PaneText::Make(std::move(bytes));
    model = std::move(read);
    outcome = Outcome::kRead;
  }
};

// The reading threads are std::jthread members: destroying them asks each to stop and joins it
// while the QObject base still exists. A Finish they had queued is dropped with the window.
NotesWindow::~NotesWindow() = default;

void NotesWindow::Open(const QString& midiPath) {
  Start(midiPath, QString(), {});
}

void NotesWindow::OpenRun(const QString& midiPath, const QString& textPath,
                          std::vector<TokenStarts> tokenStarts) {
  Start(midiPath, textPath, std::move(tokenStarts));
}

// Shares the caller's list instead of copying it on the GUI thread; the reading holds it by
// pointer until its own thread makes the copy.
void NotesWindow::OpenRunShared(const QString& midiPath, const QString& textPath,
                                std::shared_ptr<const std::vector<TokenStarts>> sharedStarts) {
  Start(midiPath, textPath, {}, std::move(sharedStarts));
}

// Ends the reading under way first, then takes the next number. If reading 4 is running,
// StopReading files its thread under 4 and moves the counter to 5, and this one becomes 6. When 4
// reports in, its number no longer matches and its result is dropped.
void NotesWindow::Start(const QString& midiPath, const QString& textPath,
                        std::vector<TokenStarts> tokenStarts,
                        std::shared_ptr<const std::vector<TokenStarts>> sharedStarts) {
  StopReading();
  startedFile = QFileInfo(midiPath).absoluteFilePath();
  auto reading = std::make_shared<Reading>();
  reading->number = ++readings;
  reading->name = QFileInfo(midiPath).fileName();
  // The file functions take the path as bytes in the file system's encoding, not as a QString.
  reading->midiPath = QFile::encodeName(midiPath).toStdString();
  reading->textPath =
      textPath.isEmpty() ? std::string() : QFile::encodeName(textPath).toStdString();
  reading->textName = QFileInfo(textPath).fileName();
  reading->tokenStarts = std::move(tokenStarts);
  reading->sharedStarts = std::move(sharedStarts);
  loading = true;
  roll->SetNotice(QString::fromUtf8(kReading).arg(reading->name));
  // StopReading has left reader empty. Assigning over a running jthread would join it here and
  // freeze the window until that reading ended. The lambda holds the reading by shared pointer, so
  // it lives until Finish is done with it.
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
      // Queued, so that Finish runs on the GUI thread; handing the call over is also what makes
      // the reading's results visible there.
      QMetaObject::invokeMethod(
          this, [this, reading] { Finish(reading); }, Qt::QueuedConnection);
    } catch (...) {
      // Without memory for the call, the window keeps saying it reads.
    }
  });
}

// Doesn't wait for the thread: joining here would block the window until the reading notices the
// request. The thread is parked in stopped until its own Finish arrives and joins it.
void NotesWindow::StopReading() {
  if (reader.joinable()) {
    reader.request_stop();
    // Files the thread under the number its reading carries, so it must happen before the counter
    // moves on.
    stopped.emplace_back(readings, std::move(reader));
  }
  ++readings;  // what a reading begun before now finds is not shown
  loading = false;
  roll->SetNotice(QString());
}

// A spontaneous show comes from the window system, such as a return from being minimized, and
// leaves the focus where the user had it.
void NotesWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A window shown afresh gives its keys to the roll, where Space plays and stops: on Play,
  // which the focus chain would reach first, Space would press Play again.
  if (!event->spontaneous() &&
      (focusWidget() == nullptr || focusWidget()->inherits("QAbstractButton")))
    roll->setFocus(Qt::OtherFocusReason);
}

// A reading still under way is dropped, so that it can't fill or report into a closed window. The
// export is only asked to stop; ExportPageTo finishes by itself.
void NotesWindow::closeEvent(QCloseEvent* event) {
  if (loading)
    StopReading();
  StopPlayback();
  StopExport();
  QWidget::closeEvent(event);
}

// Closes the window on a closing key and tells whether it did, for both keyPressEvent and
// eventFilter. Ctrl+W is tested by hand because the platform's standard Close keys need not
// include it.
bool NotesWindow::TakeKey(const QKeyEvent& key) {
  const bool closing = key.matches(QKeySequence::Close) ||
                       (key.key() == Qt::Key_W && key.modifiers() == Qt::ControlModifier) ||
                       (key.key() == Qt::Key_Escape && key.modifiers() == Qt::NoModifier);
  if (closing)
    close();
  return closing;
}

void NotesWindow::keyPressEvent(QKeyEvent* event) {
  if (!TakeKey(*event))
    QWidget::keyPressEvent(event);
}

// Space toggles the music only without modifiers. Returning true keeps the key from the roll or
// the text; other keys go on to them as usual.
bool NotesWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && (watched == roll || watched == text)) {
    const auto& key = static_cast<const QKeyEvent&>(*event);
    if (key.key() == Qt::Key_Space && key.modifiers() == Qt::NoModifier) {
      if (player->Playing())
        StopPlayback();
      else
        Play();
      return true;
    }
    if (TakeKey(key))
      return true;
  }
  return QWidget::eventFilter(watched, event);
}

void NotesWindow::Finish(const std::shared_ptr<Reading>& reading) {
  // The reading's thread has made its last call: joining it takes no time.
  if (reading->number == readings) {
    // Leaves reader empty, so that the next StopReading finds no thread to park.
    reader.join();
  } else {
    // A newer start or a stop has overtaken this reading: its thread is joined and forgotten, and
    // what it found is not shown.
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
  // On a failure, the file shown before stays with its text and title.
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
  // The same text again (a run wrote the file anew): the words chosen in it stay chosen.
  const QString readText =
      reading->textPath.empty() ? QString() : QFile::decodeName(reading->textPath.c_str());
  // Taken before SetText replaces the text it belongs to.
  const TextPane::Range kept =
      !readText.isEmpty() && readText == shownText ? text->Selection() : TextPane::Range{};
  model = std::move(reading->model);
  link = std::move(reading->link);
  shownText = readText;
  // Looks at model and shownText, so both must be the new ones by now.
  UpdateExportPage();
  sentences = std::move(reading->sentences);
  {
    // The roll still has the old model here; a SelectionChanged let through would hand it tick
    // ranges of the new file.
    const QSignalBlocker quiet(text);
    text->SetText(std::move(reading->text));
  }
  setWindowTitle(QString::fromUtf8(kTitle).arg(reading->name));
  // The same file read again keeps its place in the roll, another one starts with a fresh view.
  // shownPath may change only after this comparison.
  roll->SetModel(model, reading->midiPath == shownPath ? KeepView::kYes : KeepView::kNo);
  shownPath = reading->midiPath;
  FillLegend();
  SyncScrollBars();
  // A range that no longer fits is dropped: bytes 90 to 120 can't be selected again in a text that
  // now has 100.
  if (kept.to > kept.from && kept.to <= text->Bytes().size())
    text->Select(kept.from, kept.to);  // its notes in the new file's tracks
  emit Loaded();
}

void NotesWindow::FillLegend() {
  // The music was the file's shown before.
  StopPlayback();
  // startedFile belongs to this model, since Finish lets only the latest reading come this far.
  legend->Fill(model, startedFile);
}

QCheckBox* NotesWindow::LegendEntry(std::size_t track) const {
  return legend->Entry(track);
}

QAbstractButton* NotesWindow::SoloButton(std::size_t track) const {
  return legend->SoloButton(track);
}

QAbstractButton* NotesWindow::MuteButton(std::size_t track) const {
  return legend->MuteButton(track);
}

// What Play would sound if pressed now.
SmfExcerpt NotesWindow::PlayExcerpt() const {
  return Excerpt(roll->CursorTick().value_or(0), std::nullopt);
}

// Picks the notes by the first of these that applies: the span selected in the roll, the ranges
// chosen through the text, or else the notes from origin on. A track without a range among the
// chosen ones gets no notes. A given from then cuts off what lies before it: a range of 960 to
// 1920 with from 1200 becomes 1200 to 1920.
SmfExcerpt NotesWindow::Excerpt(std::uint32_t origin, std::optional<std::uint32_t> from) const {
  if (model == nullptr)
    return {};
  const std::vector<std::optional<TickRange>>& chosen = roll->Style().chosen;
  const bool anyChosen =
      std::any_of(chosen.begin(), chosen.end(),
                  [](const std::optional<TickRange>& r) { return r.has_value(); });
  const std::optional<TickRange> span = roll->SelectedSpan();
  std::vector<SmfExcerptTrack> choice(model->TrackCount());
  const std::vector<bool> heard = legend->Heard(choice.size());
  for (std::size_t track = 0; track < choice.size(); ++track) {
    SmfExcerptTrack& c = choice[track];
    c.sounds = heard[track];
    if (span) {
      c.notes = SmfTickSpan{span->from, span->to};
    } else if (anyChosen) {
      // The track index is checked first, as chosen may hold fewer entries than the model has
      // tracks.
      c.notes = track < chosen.size() && chosen[track]
                    ? std::optional(SmfTickSpan{chosen[track]->from, chosen[track]->to})
                    : std::nullopt;
    } else {
      c.notes = SmfTickSpan{.from = origin};
    }
    if (from && c.notes)
      c.notes->from = std::max(c.notes->from, *from);
  }
  SmfExcerpt excerpt;
  // The model has read the bytes strictly: they make an excerpt.
  (void)BuildSmfExcerpt(model->Bytes(), choice, excerpt);
  return excerpt;
}

void NotesWindow::Play() {
  const std::uint32_t origin = roll->CursorTick().value_or(0);
  SmfExcerpt excerpt = Excerpt(origin, std::nullopt);
  if (excerpt.midi.empty())
    return;  // no note to play
  // Kept because the cursor moves with the music: Loop and Replay need the place where it began.
  // Set only once there is something to play, so that music already sounding keeps its own origin.
  playOrigin = origin;
  StartExcerpt(std::move(excerpt));
}

void NotesWindow::StartExcerpt(SmfExcerpt excerpt) {
  emit PlaybackStarted();
  // Must be set before the player starts: its Play emits Moved(0) before it returns, and
  // ShowPosition then reads playing.startTick.
  playing = std::move(excerpt);
  if (const QString failed = player->Play(playing.midi); !failed.isEmpty()) {
    // The player emits Ended only if it was playing before, so a failed first start has to be
    // tidied up here.
    OnPlaybackEnded(false);
    emit Failed(failed);
  }
}

// Starts again with the tracks that sound now, from where the music is. Playing from tick 480 with
// the cursor at 1200 gives an excerpt from 1200, while playOrigin stays 480, so a loop still goes
// back there. When nothing is left to sound, the music stops.
void NotesWindow::Replay() {
  if (!player->Playing())
    return;
  const std::uint32_t now = roll->CursorTick().value_or(playing.startTick);
  SmfExcerpt excerpt = Excerpt(playOrigin, now);
  if (excerpt.midi.empty())
    StopPlayback();
  else
    StartExcerpt(std::move(excerpt));
}

void NotesWindow::StopPlayback() {
  player->Stop();
}

// Stops the music but leaves the cursor and the marked word as they are. This works because Ended
// arrives during Stop, while yielding is still set.
void NotesWindow::YieldPlayback() {
  yielding = true;
  player->Stop();
  yielding = false;
}

void NotesWindow::SetAudioOutput(std::vector<std::string> drivers, std::string outputFile) {
  player->SetAudioOutput(std::move(drivers), std::move(outputFile));
}

void NotesWindow::ShowPosition(double seconds) {
  if (model == nullptr)
    return;
  // The player counts from the excerpt's start. If that lies 12 s into the piece and 3.5 s have
  // played, the place is 15.5 s, shown as 0:15. The length is rounded instead of cut: 61.6 s shows
  // as 1:02.
  const double at = model->SecondsAt(playing.startTick) + seconds;
  SetPlaybackSeconds(at);
  position->setText(
      QString::fromUtf8(kPlaybackText)
          .arg(MinutesSeconds(at), MinutesSeconds(std::round(model->SecondsAt(model->EndTick())))));
}

// Loops only after a real end, so that Stop or a failed output doesn't start the music again.
void NotesWindow::OnPlaybackEnded(bool reachedEnd) {
  if (reachedEnd && loop->isChecked()) {
    // Cut anew, so that each round follows the selection and the sounding tracks of that moment.
    SmfExcerpt again = Excerpt(playOrigin, std::nullopt);
    if (!again.midi.empty()) {
      emit Looped();
      // Runs inside the player's End, which has cleared its own flag before emitting Ended, so the
      // new start is not undone when End returns.
      StartExcerpt(std::move(again));
      return;
    }
  }
  playing = SmfExcerpt{};
  position->clear();
  if (!yielding)
    SetPlaybackSeconds(std::nullopt);
}

void NotesWindow::SyncScrollBars() {
  // Without the blockers setRange and setValue would send the roll back a position rounded to
  // whole pixels.
  const QSignalBlocker quietH(horizontal);
  const QSignalBlocker quietV(vertical);
  horizontal->setRange(0, roll->HorizontalRange());
  horizontal->setPageStep(roll->RollArea().width());
  // Ticks to pixels: first tick 960 at 4 ticks per pixel gives 240. The range is set before,
  // because setValue clamps to it.
  horizontal->setValue(static_cast<int>(roll->FirstTick() / roll->TicksPerPixel()));
  vertical->setRange(0, roll->VerticalRange());
  vertical->setPageStep(roll->RollArea().height());
  vertical->setValue(roll->ScrollY());
}

void NotesWindow::OnNoteClicked(std::size_t track, const SmfNote& note) {
  // A note that belongs to no token, as in a file opened without its text, leaves the selection
  // alone.
  const std::optional<std::size_t> token = link->TokenOfNote(track, note.start);
  if (token)
    SelectToken(*token);
}

// The token must be an index into the link's spans; it is not checked here.
void NotesWindow::SelectToken(std::size_t token) {
  const TokenSpan& span = link->Spans()[token];
  // The roll stays where the click was.
  selecting = true;
  // The end is summed in 64 bits, so that it can't wrap. OnSelectionChanged runs within this call,
  // which is why selecting needs to be set only around it.
  text->Select(span.offset, std::uint64_t{span.offset} + span.length);
  selecting = false;
  text->ShowRange({span.offset, std::uint64_t{span.offset} + span.length});
}

// Unlike SelectToken, lets the roll follow to where the range starts to play.
void NotesWindow::SelectTextRange(std::uint64_t from, std::uint64_t to) {
  text->Select(from, to);
  text->ShowRange({from, to});
}

// Only the sign of step counts. Both searches halve the list, so the sentences must be in text
// order. With sentences at 0-10, 11-20 and 21-30 and 11-20 selected, forward finds the first that
// starts at 20 or later, 21-30; backward finds the first that ends after 11, which is 11-20
// itself, and takes the one before it, 0-10. At either end nothing changes.
void NotesWindow::StepSentence(int step) {
  if (sentences.empty())
    return;
  const TextPane::Range selected = text->Selection();
  std::vector<SentenceSpan>::const_iterator next;
  if (step > 0) {
    next = std::partition_point(sentences.begin(), sentences.end(),
                                [&](const SentenceSpan& s) { return s.from < selected.to; });
    if (next == sentences.end())
      return;
  } else {
    next = std::partition_point(sentences.begin(), sentences.end(),
                                [&](const SentenceSpan& s) { return s.to <= selected.from; });
    if (next == sentences.begin())
      return;
    --next;
  }
  SelectTextRange(next->from, next->to);
}

// Turns the selected bytes into tokens and these into one tick range per track. An empty
// selection, or one that touches no token, leaves chosen empty and so clears the marks in the
// roll.
void NotesWindow::OnSelectionChanged() {
  const TextPane::Range selected = text->Selection();
  std::vector<std::optional<TickRange>> chosen;
  if (model != nullptr && selected.to > selected.from) {
    const auto tokens = link->TokensIn(selected.from, selected.to);
    if (tokens) {
      for (std::size_t track = 0; track < model->TrackCount(); ++track)
        chosen.push_back(link->TicksOf(track, tokens->first, tokens->second));
    }
  }
  // Where the chosen text starts to play, in view.
  std::optional<std::uint32_t> first;
  // The earliest start over all tracks: ranges from 960 and from 480 give 480.
  for (const std::optional<TickRange>& range : chosen) {
    if (range && (!first || range->from < *first))
      first = range->from;
  }
  if (first && !selecting)
    roll->ShowTick(*first);
  // Excerpt reads these ranges back from the roll's style, so they also decide what the next Play
  // sounds.
  roll->SetChosen(std::move(chosen));
}

// Moves the roll's cursor and the marked word together; no value clears both.
void NotesWindow::SetPlaybackSeconds(std::optional<double> seconds) {
  if (model == nullptr)
    return;
  if (!seconds) {
    roll->SetCursorTick(std::nullopt);
    text->SetPlaying(std::nullopt);
    return;
  }
  const std::uint32_t tick = model->TickAt(*seconds);
  roll->SetCursorTick(tick);
  // The word is looked up in track 0 alone; where that has none at this tick, the mark goes but
  // the cursor stays.
  const std::optional<TokenSpan> span = link->SpanOfNote(0, tick);
  if (!span) {
    text->SetPlaying(std::nullopt);
    return;
  }
  const TextPane::Range word{span->offset, std::uint64_t{span->offset} + span->length};
  text->SetPlaying(word);
  // Keep the word in view without touching the user's own selection.
  text->ShowRange(word);
}

void NotesWindow::UpdateExportPage() {
  // A page needs the text, and someone to ask where it goes.
  const bool may = services != nullptr && model != nullptr && !shownText.isEmpty();
  // The shortcut is separate from the button and has to be switched along with it.
  exportPage->setEnabled(may);
  exportShortcut->setEnabled(may);
}

void NotesWindow::StopExport() {
  exporting.RequestStop();
}

void NotesWindow::ExportPage() {
  // An enabled button also means that services is not null, which the calls below rely on.
  if (!exportPage->isEnabled() || exporting.Busy())
    return;
  // Asked for before the file name, so that nobody picks a file for an export that can't be
  // rendered.
  const std::optional<std::string> soundFont =
      SoundFontToRender([this](std::string_view message) { emit Failed(FromBytes(message)); });
  if (!soundFont)
    return;
  const std::optional<QString> chosen = services->GetSaveFileName(
      this, QString::fromUtf8(kPageSuffix), QString::fromUtf8(kPageFilter), PageBeside(shownText));
  if (chosen)
    ExportPageTo(*chosen, *soundFont);
}

void NotesWindow::ExportPageTo(const QString& path, const std::string& soundFont) {
  // What the window shows now: a reading that ends meanwhile replaces the window's, not these.
  const std::shared_ptr<const RollModel> pageModel = model;
  const std::shared_ptr<const TextLink> pageLink = link;
  const std::shared_ptr<const PaneText> pageText = text->Text();
  if (pageModel == nullptr || pageText == nullptr)
    return;
  const std::string outPath = QFile::encodeName(path).toStdString();
  page::PageOptions options;
  options.title = ToBytes(QFileInfo(shownText).fileName());
  options.audio.soundFont = soundFont;
  audio::ExportPlan plan;
  // Planned before anything is touched: on a failure or a refusal the music plays on and nothing
  // is written.
  if (const audio::AudioOutcome planned =
          page::PlanPage(pageModel->Bytes(), outPath, options.audio, &plan);
      !planned.ok()) {
    emit Failed(FromBytes(planned.message));
    return;
  }
  if (!MayRenderLong(*services, this, plan))
    return;

  // Ending the music clears the position label, so this must come before the status is written
  // there.
  StopPlayback();
  const auto fail = [this](std::string_view message) {
    position->clear();
    emit Failed(FromBytes(message));
  };
  position->setText(QString::fromUtf8(kStatusWritingPage));
  page::PageOutcome outcome;
  const BackgroundWork::End end = RunExport(
      exporting,
      {.window = this,
       .label = QString::fromUtf8(kStatusWritingPage),
       .work =
           [&](const std::function<void(double)>& progress, const std::atomic<bool>& cancel) {
             // A copy for this run, which alone carries the progress and cancel hooks; options
             // stays as it was for the report below.
             page::PageOptions write = options;
             write.audio.progress = progress;
             write.audio.cancel = &cancel;
             outcome = page::WritePage(*pageModel, *pageLink, pageText->Bytes(), outPath, write);
           },
       .failureMessage = page::kMsgCantWritePage,
       .showMessage = fail});
  // After this end no member of the window is touched any more.
  if (end == BackgroundWork::End::kAbandoned)
    return;
  UpdateExportPage();  // for what the window shows now
  // Only a work that returned has filled outcome; the other ends leave nothing to report from it.
  if (end != BackgroundWork::End::kReturned)
    return;
  ShowPageOutcome(
      outcome, options.audio.soundFont,
      [this](std::string_view status) { position->setText(FromBytes(status)); }, fail);
}

}  // namespace tonwrit
