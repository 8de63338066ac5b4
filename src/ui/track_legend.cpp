/*
 * Keeps one set of choices per track (shown, solo, mute) and puts it on screen in two ways: as
 * real controls for a file of few tracks, as a table drawn to look like them for a larger one.
 * Fill takes over a new model, carries choices across by name and picks the page. A toggled
 * control, or a click or key that the delegate turns into ListModel::setData, ends in Set, which
 * updates the choice, the roll and the visible control or cell. Heard then derives from the
 * choices what should sound. The table's model holds no copy, so Fill resets it around each change
 * of tracks.
 */
#include "ui/track_legend.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QStyleOptionButton>
#include <QStyleOptionToolButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "roll/roll_model.h"
#include "ui/roll_widget.h"

namespace tonwrit {

namespace {

constexpr int kSwatchSize = 12;
constexpr int kMargin = 6;
// QString::arg puts the track's note count in place of %1, so 12 notes read "12 notes".
constexpr char kNotes[] = "%1 notes";
constexpr char kSoloLabel[] = "S";
constexpr char kSoloTip[] = "Solo";
constexpr char kMuteLabel[] = "M";
constexpr char kMuteTip[] = "Mute";

// The list's columns: the check box with the swatch and the name, then the two toggles.
enum Column { kEntryColumn, kSoloColumn, kMuteColumn, kColumns };

// A track's name in the legend, which is what keeps its choices from one reading to the next.
std::string NameOf(const RollModel& model, std::size_t track) {
  // A nameless track is named by its position, counted from 1: index 0 gives "Track 1". Its
  // choices therefore stay with the position when the file is read again.
  const std::string& name = model.Track(track).name;
  return name.empty() ? "Track " + std::to_string(track + 1) : name;
}

// The colour's alpha is kept, so Swatch(0) is fully transparent but still takes the room of an
// icon; the delegate measures its check box with it.
QIcon Swatch(QRgb colour) {
  QPixmap swatch(kSwatchSize, kSwatchSize);
  swatch.fill(QColor::fromRgba(colour));
  return QIcon(swatch);
}

// Controls that are never shown: the list draws each row with them, so that a row looks as a
// row of controls does.
class EntryStamp final : public QCheckBox {
 public:
  using QCheckBox::initStyleOption;
  using QCheckBox::QCheckBox;
};

class ToggleStamp final : public QToolButton {
 public:
  using QToolButton::initStyleOption;
  explicit ToggleStamp(QWidget* parent) : QToolButton(parent) {
    // The text must be set before ListDelegate asks for the size hint, since one size, measured
    // with this label, serves both toggles.
    setText(QString::fromUtf8(kSoloLabel));
    setCheckable(true);
    setAutoRaise(true);
  }
};

// The list with the rows' margins round it, on the legend's own background.
class LegendList final : public QTableView {
 public:
  LegendList(int top, int bottom) : margins(kMargin, top, kMargin, bottom) {
    // An item view normally paints the Base colour; the Window role makes the list look like the
    // page of controls it replaces.
    viewport()->setBackgroundRole(QPalette::Window);
    setFrameShape(QFrame::StyledPanel);
  }

 protected:
  void updateGeometries() override {
    // The table sets its margins for its headers, which it never shows here.
    QTableView::updateGeometries();
    setViewportMargins(margins);
  }

 private:
  // Kept as a member because the table works its geometry out anew again and again, and each time
  // these have to be put back.
  QMargins margins;
};

}  // namespace

// Turns the stored flags into what a control shows. Only kShown is inverted: a fresh Choice is on
// for kShown and off for solo and mute, which is the state of an untouched track.
bool TrackLegend::Choice::On(Toggle toggle) const noexcept {
  switch (toggle) {
    case Toggle::kShown:
      return !hidden;
    case Toggle::kSolo:
      return solo;
    case Toggle::kMute:
      return mute;
  }
  // Reached only by a value outside the three enumerators; the switch has no default.
  return false;
}

// The tracks of a file shown as a list: a row per track, a column per control.
class TrackLegend::ListModel final : public QAbstractTableModel {
 public:
  // The legend is both the Qt parent, which deletes the model, and the source of the data, read
  // through the reference at each call.
  explicit ListModel(TrackLegend& legend) : QAbstractTableModel(&legend), legend(legend) {}

  // Tells the view to forget all it knew of the rows. Fill calls it with false before it replaces
  // the model and the choices, and with true once both match again, so that the view asks for no
  // row in between.
  void Reset(bool listing) {
    beginResetModel();
    listed = listing;
    endResetModel();
  }
  // Has the view redraw one cell after Set changed its choice. The track must be a row of the
  // list, which holds when Set comes here: it does so only for tracks without controls of their
  // own.
  void Changed(std::size_t track, Toggle toggle) {
    const QModelIndex cell = index(static_cast<int>(track), ColumnOf(toggle));
    emit dataChanged(cell, cell, {Qt::CheckStateRole});
  }
  // The inverse of ColumnOf; any column that is neither solo nor mute counts as the entry, whose
  // check state means shown.
  [[nodiscard]] static Toggle ToggleOf(int column) noexcept {
    return column == kSoloColumn ? Toggle::kSolo
                                 : (column == kMuteColumn ? Toggle::kMute : Toggle::kShown);
  }
  [[nodiscard]] static int ColumnOf(Toggle toggle) noexcept {
    return toggle == Toggle::kSolo ? kSoloColumn
                                   : (toggle == Toggle::kMute ? kMuteColumn : kEntryColumn);
  }

  // A valid parent has no children, as the list is flat. While listed is false there are no rows
  // even though choices is filled, because the controls show the tracks then.
  [[nodiscard]] int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() || !listed ? 0 : static_cast<int>(legend.choices.size());
  }
  // The columns are there even without rows, so the constructor can size their header sections
  // before any file is read.
  [[nodiscard]] int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : kColumns;
  }
  // Enabled lets a cell become current and take keys; it is not selectable, since the list has no
  // selection.
  [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& cell) const override {
    return cell.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsUserCheckable : Qt::NoItemFlags;
  }
  // Answers from the legend's choices, its model and the roll at the moment of asking. The
  // delegate draws from the check state, the text and the colour; the tool tip is shown by the
  // view itself.
  [[nodiscard]] QVariant data(const QModelIndex& cell, int role) const override {
    if (!cell.isValid())
      return {};
    const auto track = static_cast<std::size_t>(cell.row());
    const int column = cell.column();
    switch (role) {
      case Qt::CheckStateRole:
        return legend.choices[track].On(ToggleOf(column)) ? Qt::Checked : Qt::Unchecked;
      case Qt::DisplayRole:
        if (column == kEntryColumn)
          return legend.Name(track);
        return QString::fromUtf8(column == kSoloColumn ? kSoloLabel : kMuteLabel);
      case Qt::DecorationRole:
        if (column == kEntryColumn)
          return QColor::fromRgba(legend.roll.TrackColour(track));
        return {};
      case Qt::ToolTipRole:
        if (column == kEntryColumn)
          return QString::fromUtf8(kNotes).arg(legend.model->Track(track).noteCount);
        return QString::fromUtf8(column == kSoloColumn ? kSoloTip : kMuteTip);
      default:
        return {};
    }
  }
  // Stores nothing itself: Set changes the choice and reports the cell through Changed. True means
  // the request was taken, even when the choice already had that value.
  bool setData(const QModelIndex& cell, const QVariant& value, int role) override {
    if (!cell.isValid() || role != Qt::CheckStateRole)
      return false;
    legend.Set(static_cast<std::size_t>(cell.row()), ToggleOf(cell.column()),
               value.value<Qt::CheckState>() == Qt::Checked);
    return true;
  }

 private:
  TrackLegend& legend;
  bool listed = false;
};

// Draws each cell of the list as the control it stands for, and works it as that control
// works: a click on it, Space while it is current, and S or M anywhere in its row.
class TrackLegend::ListDelegate final : public QStyledItemDelegate {
 public:
  // The view owns the delegate and both stamps. The stamps are hidden explicitly, or they would
  // appear as child widgets when the view is shown. The sizes are measured once here, with an icon
  // set so that its height counts, and used for each row afterwards.
  explicit ListDelegate(QTableView& view)
      : QStyledItemDelegate(&view),
        entry(new EntryStamp(QStringLiteral("Track"), &view)),
        toggle(new ToggleStamp(&view)) {
    entry->hide();
    toggle->hide();
    entry->setIcon(Swatch(0));
    toggleSize = toggle->sizeHint();
    controlHeight = std::max(entry->sizeHint().height(), toggleSize.height());
  }

  // The space a toggle takes, and the height of a row's controls.
  [[nodiscard]] QSize ToggleSize() const noexcept { return toggleSize; }
  [[nodiscard]] int ControlHeight() const noexcept { return controlHeight; }

  // The two stamps serve all cells in turn: the option functions load them with the cell's state
  // just before the style draws, so nothing may rely on what a stamp held earlier.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& cell) const override {
    if (cell.column() == kEntryColumn) {
      const QStyleOptionButton button = EntryOption(option, cell);
      entry->style()->drawControl(QStyle::CE_CheckBox, &button, painter, entry);
    } else {
      const QStyleOptionToolButton button = ToggleOption(option, cell);
      toggle->style()->drawComplexControl(QStyle::CC_ToolButton, &button, painter, toggle);
    }
  }
  [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option,
                               const QModelIndex& cell) const override {
    return cell.column() == kEntryColumn ? QSize(option.rect.width(), ControlHeight())
                                         : ToggleSize();
  }

  // Returning true marks the event as used; false leaves it to the view, as for the arrow keys.
  // The base class is not called, so its own check box handling cannot flip a cell a second time.
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& cell) override {
    // Inverts the check state through the model, so mouse and keyboard take the same way to Set as
    // a real control does.
    const auto flip = [model](const QModelIndex& at) {
      const bool on = at.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
      return model->setData(at, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    };
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseButtonRelease: {
        const auto& mouse = static_cast<const QMouseEvent&>(*event);
        if (mouse.button() != Qt::LeftButton || !HitRect(option, cell).contains(mouse.pos()))
          return false;
        // The change comes with the release. A double click arrives as press, release, double
        // click, release, so it flips twice and ends where it began, like two clicks on a check
        // box.
        if (event->type() == QEvent::MouseButtonRelease)
          flip(cell);
        return true;  // a press or a double click changes nothing, as on a control
      }
      case QEvent::KeyPress: {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        // With Ctrl, Alt or Shift held the key is not taken, which leaves combinations such as
        // Ctrl+S to others; the keypad flag alone does not matter.
        if (key.modifiers() != Qt::NoModifier && key.modifiers() != Qt::KeypadModifier)
          return false;
        switch (key.key()) {
          case Qt::Key_Space:
          case Qt::Key_Select:
            return flip(cell);
          case Qt::Key_S:
            // The sibling is in the same row, so S works from the name and from the mute column
            // too.
            return flip(cell.siblingAtColumn(kSoloColumn));
          case Qt::Key_M:
            return flip(cell.siblingAtColumn(kMuteColumn));
          default:
            return false;
        }
      }
      default:
        return false;
    }
  }

 private:
  // What the control would show, in the cell: its focus and hover are the cell's.
  static void TakeCellState(QStyle::State& state, const QStyleOption& cellOption) {
    // The stamp is hidden and has no focus or hover of its own worth showing, so both bits are
    // cleared before the cell's are copied in.
    state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
    state |= cellOption.state & (QStyle::State_HasFocus | QStyle::State_MouseOver);
  }
  [[nodiscard]] bool On(const QModelIndex& cell) const {
    return cell.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
  }
  // Builds the style option for a check box filling the cell's width and centred in its height.
  // Painting and hit testing both use it, so a click works exactly where the box is drawn.
  [[nodiscard]] QStyleOptionButton EntryOption(const QStyleOption& option,
                                               const QModelIndex& cell) const {
    entry->setChecked(On(cell));
    entry->setIcon(Swatch(cell.data(Qt::DecorationRole).value<QColor>().rgba()));
    // The text stays empty on the stamp; the name goes into the option further down, once the
    // width left for it is known.
    entry->setText(QString());
    QStyleOptionButton button;
    entry->initStyleOption(&button);
    const int height = std::min(ControlHeight(), option.rect.height());
    button.rect = QRect(option.rect.left(), option.rect.top() + (option.rect.height() - height) / 2,
                        option.rect.width(), height);
    TakeCellState(button.state, option);
    // The name, whole when it fits, taken literally: an "&" in it is no shortcut.
    const QRect contents =
        entry->style()->subElementRect(QStyle::SE_CheckBoxContents, &button, entry);
    // The swatch shares the contents with the name, so its icon width and 4 pixels come off:
    // contents of 200 with an icon of 16 leave 180. In a very narrow legend this can fall below
    // zero, hence the clamp in the next statement.
    const int room = contents.width() - button.iconSize.width() - 4;
    // Shortening comes before doubling the "&": the doubled sign is drawn as one, so measuring it
    // twice would cut "R&B" too early.
    button.text =
        button.fontMetrics
            .elidedText(cell.data(Qt::DisplayRole).toString(), Qt::ElideRight, std::max(room, 0))
            .replace(QLatin1Char('&'), QStringLiteral("&&"));
    return button;
  }
  [[nodiscard]] QStyleOptionToolButton ToggleOption(const QStyleOption& option,
                                                    const QModelIndex& cell) const {
    toggle->setChecked(On(cell));
    toggle->setText(cell.data(Qt::DisplayRole).toString());
    QStyleOptionToolButton button;
    toggle->initStyleOption(&button);
    // QRect::right() is left + width - 1, so 1 is added back. A cell at 100, 30 wide, has right()
    // 129; a toggle 24 wide then starts at 106 and leaves 6 free on its left.
    const QSize size = ToggleSize();
    // At the right of the cell: the room on its left is the space between two controls.
    button.rect = QRect(option.rect.right() + 1 - size.width(),
                        option.rect.top() + (option.rect.height() - size.height()) / 2,
                        size.width(), size.height());
    TakeCellState(button.state, option);
    // The hover came from the cell after the stamp had filled the option, so the raised look that
    // goes with it is added here. A toggle that is on keeps its pressed look.
    if ((button.state & QStyle::State_MouseOver) && !(button.state & QStyle::State_On))
      button.state |= QStyle::State_Raised;
    return button;
  }
  // Where a click works the control, as a click on the control itself would.
  [[nodiscard]] QRect HitRect(const QStyleOption& option, const QModelIndex& cell) const {
    if (cell.column() == kEntryColumn) {
      const QStyleOptionButton button = EntryOption(option, cell);
      return entry->style()->subElementRect(QStyle::SE_CheckBoxClickRect, &button, entry);
    }
    return ToggleOption(option, cell).rect;
  }

  EntryStamp* entry;    // owned by the view
  ToggleStamp* toggle;  // owned by the view
  QSize toggleSize;
  int controlHeight = 0;
};

// Builds both pages once; Fill later only switches between them. The stack takes ownership of each
// page through addWidget, and the scroll area owns the widget with the rows.
TrackLegend::TrackLegend(RollWidget& roll, QWidget* parent)
    : QStackedWidget(parent),
      roll(roll),
      rowsArea(new QScrollArea),
      rowsLayout(new QVBoxLayout),
      list(nullptr),
      listModel(new ListModel(*this)) {
  auto* rowsWidget = new QWidget;
  rowsWidget->setLayout(rowsLayout);
  rowsLayout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  // The stretch stays the last item and takes the spare height, so a few rows sit at the top;
  // MakeRows inserts in front of it.
  rowsLayout->addStretch();
  rowsArea->setWidget(rowsWidget);
  rowsArea->setWidgetResizable(true);
  addWidget(rowsArea);

  // The list's rows as far apart as the rows of controls, with the same margins round them.
  const int spacing = std::max(rowsLayout->spacing(), 0);
  // Each table row carries the spacing inside itself, half above and half below its controls, so
  // the margins shrink by those halves. With a spacing of 5, 2 lie above and 3 below: the margins
  // are 4 and 3, and 4 + 2 and 3 + 3 both give kMargin, 6.
  auto* table = new LegendList(kMargin - spacing / 2, kMargin - (spacing - spacing / 2));
  list = table;
  auto* delegate = new ListDelegate(*table);
  // The model has to be set before the columns are sized below, because the header has no sections
  // until it knows the model's columns.
  table->setModel(listModel);
  table->setItemDelegate(delegate);
  table->horizontalHeader()->hide();
  table->verticalHeader()->hide();
  table->setShowGrid(false);
  table->setSelectionMode(QAbstractItemView::NoSelection);
  // No text editor opens in a cell; clicks and keys still reach the delegate's editorEvent.
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab leaves the list: the arrows move in it.
  table->setTabKeyNavigation(false);
  table->setWordWrap(false);
  table->setMouseTracking(true);
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  QHeaderView* across = table->horizontalHeader();
  // Without this the header's own minimum could make the toggle columns wider than asked.
  across->setMinimumSectionSize(0);
  across->setSectionResizeMode(kEntryColumn, QHeaderView::Stretch);
  for (const int column : {kSoloColumn, kMuteColumn}) {
    across->setSectionResizeMode(column, QHeaderView::Fixed);
    across->resizeSection(column, spacing + delegate->ToggleSize().width());
  }
  QHeaderView* down = table->verticalHeader();
  down->setMinimumSectionSize(0);
  down->setSectionResizeMode(QHeaderView::Fixed);
  // One fixed height for all rows means that no row has to be measured, however many tracks there
  // are.
  down->setDefaultSectionSize(delegate->ControlHeight() + spacing);
  addWidget(table);
  setCurrentWidget(rowsArea);
}

// Nothing is deleted by hand: the pages and the list model are Qt children of the legend, and the
// rows are children of the first page.
TrackLegend::~TrackLegend() = default;

QString TrackLegend::Name(std::size_t track) const {
  return QString::fromStdString(NameOf(*model, track));
}

// Runs in a fixed order: save the choices under the old model's names, clear both pages, take the
// new model, restore, then show a page. It emits no SoundChanged, so a caller that plays the file
// has to ask Heard again.
void TrackLegend::Fill(std::shared_ptr<const RollModel> shown, const QString& file) {
  // What the last track of each name had, for the names of the tracks the user chose something
  // for: a file of thousands of tracks where nothing was chosen costs nothing here.
  std::unordered_map<std::string, Choice> kept;
  // Another file, or no model before, starts without saved choices, even if track names agree.
  if (filledFrom == file && model != nullptr) {
    for (std::size_t track = 0; track < choices.size(); ++track) {
      const Choice& c = choices[track];
      if (c.hidden || c.solo || c.mute)
        kept.emplace(NameOf(*model, track), c);
    }
    if (!kept.empty()) {
      // Goes over all tracks again, untouched ones included, so that the last of a name decides.
      // Of two tracks "Piano" where only the first was muted, the entry ends up unmuted, and both
      // come back unmuted.
      for (std::size_t track = 0; track < choices.size(); ++track) {
        if (const auto found = kept.find(NameOf(*model, track)); found != kept.end())
          found->second = choices[track];
      }
    }
  }
  filledFrom = file;
  // Deleting a row's widget deletes its controls and takes it out of the layout, which leaves only
  // the stretch for MakeRows to insert before.
  for (const Row& row : rows)
    delete row.row;
  rows.clear();
  listModel->Reset(false);

  model = std::move(shown);
  const std::size_t count = model == nullptr ? 0 : model->TrackCount();
  choices.assign(count, Choice{});
  soloed = 0;
  std::vector<bool> hidden(count);
  for (std::size_t track = 0; track < count; ++track) {
    Choice& choice = choices[track];
    // The roll's own state is the default; a saved choice of the same name replaces it as a whole,
    // hidden flag included.
    choice.hidden = roll.TrackHidden(track);
    if (!kept.empty()) {
      if (const auto found = kept.find(NameOf(*model, track)); found != kept.end())
        choice = found->second;
    }
    hidden[track] = choice.hidden;
    soloed += choice.solo ? 1 : 0;
  }
  // The roll gets all flags in one call instead of one call per track, and so agrees with the
  // choices before any control is made.
  roll.SetTracksHidden(std::move(hidden));
  // 64 tracks still get controls, 65 get the list; a null model counts as 0 tracks and shows an
  // empty page of rows.
  if (count <= kMostRows) {
    MakeRows();
    setCurrentWidget(rowsArea);
  } else {
    listModel->Reset(true);
    list->scrollToTop();
    setCurrentWidget(list);
  }
}

// Expects rows to be empty and model and choices to be filled. Each control is given its state
// before its signal is connected, so building the rows neither calls Set nor reports a change of
// sound.
void TrackLegend::MakeRows() {
  for (std::size_t track = 0; track < choices.size(); ++track) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* entry = new QCheckBox(Name(track));
    entry->setIcon(Swatch(roll.TrackColour(track)));
    entry->setChecked(!choices[track].hidden);
    entry->setToolTip(QString::fromUtf8(kNotes).arg(model->Track(track).noteCount));
    connect(entry, &QCheckBox::toggled, this,
            [this, track](bool shown) { Set(track, Toggle::kShown, shown); });
    // This lambda borrows the loop's variables and is used only within the same pass; the one it
    // connects lives as long as the button and therefore copies track and toggle.
    auto makeToggle = [&](const char* label, const char* tip, Toggle toggle) {
      auto* button = new QToolButton;
      button->setText(QString::fromUtf8(label));
      button->setToolTip(QString::fromUtf8(tip));
      button->setCheckable(true);
      button->setAutoRaise(true);
      // Tab reaches the button, but a click on it leaves the focus where it was.
      button->setFocusPolicy(Qt::TabFocus);
      button->setChecked(choices[track].On(toggle));
      connect(button, &QToolButton::toggled, this,
              [this, track, toggle](bool on) { Set(track, toggle, on); });
      return button;
    };
    QToolButton* solo = makeToggle(kSoloLabel, kSoloTip, Toggle::kSolo);
    QToolButton* mute = makeToggle(kMuteLabel, kMuteTip, Toggle::kMute);
    line->addWidget(entry, 1);
    line->addWidget(solo);
    line->addWidget(mute);
    rowsLayout->insertWidget(static_cast<int>(track), row);
    rows.push_back({row, entry, solo, mute});
  }
}

void TrackLegend::Set(std::size_t track, Toggle toggle, bool on) {
  if (track >= choices.size())
    return;
  Choice& choice = choices[track];
  // An unchanged value ends here. This keeps soloed exact, as each track is counted once and taken
  // off once, and it stops a control's signal from going round in a circle.
  if (choice.On(toggle) == on)
    return;
  switch (toggle) {
    case Toggle::kShown:
      choice.hidden = !on;
      roll.SetTrackHidden(track, !on);
      break;
    case Toggle::kSolo:
      choice.solo = on;
      soloed = on ? soloed + 1 : soloed - 1;
      break;
    case Toggle::kMute:
      choice.mute = on;
      break;
  }
  // rows is empty while the list shows, so this test also tells which page has to follow.
  if (track < rows.size()) {
    const Row& row = rows[track];
    QAbstractButton* control =
        toggle == Toggle::kShown ? row.entry : (toggle == Toggle::kSolo ? row.solo : row.mute);
    // The control may be the one that was clicked, and then setChecked changes nothing. When the
    // change came from elsewhere, the blocker keeps toggled from calling Set again.
    const QSignalBlocker quiet(control);
    control->setChecked(on);
  } else {
    listModel->Changed(track, toggle);
  }
  // Hiding a track changes only the picture, so what is played stays as it is.
  if (toggle != Toggle::kShown)
    emit SoundChanged();
}

// One bounds test covers a track past the end and a file shown as a list, where rows is empty; the
// two functions below rely on the same.
QCheckBox* TrackLegend::Entry(std::size_t track) const {
  return track < rows.size() ? rows[track].entry : nullptr;
}

QAbstractButton* TrackLegend::SoloButton(std::size_t track) const {
  return track < rows.size() ? rows[track].solo : nullptr;
}

QAbstractButton* TrackLegend::MuteButton(std::size_t track) const {
  return track < rows.size() ? rows[track].mute : nullptr;
}

// The table exists from the start but is handed out only while it is the current page, so this
// gives null before the first Fill too.
QTableView* TrackLegend::List() const {
  return currentWidget() == list ? list : nullptr;
}

// Mute wins over solo. With four tracks asked for, three known and track 1 muted, the result is
// true, false, true, true; once track 0 is soloed it is true, false, false, false, and muting
// track 0 as well silences all four.
std::vector<bool> TrackLegend::Heard(std::size_t count) const {
  std::vector<bool> heard(count);
  for (std::size_t track = 0; track < count; ++track) {
    const bool known = track < choices.size();
    heard[track] =
        (!known || !choices[track].mute) && (soloed == 0 || (known && choices[track].solo));
  }
  return heard;
}

}  // namespace tonwrit
