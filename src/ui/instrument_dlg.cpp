/*
 * Shows one instrument's settings for editing and hands them back when OK passes its checks. The
 * constructor fills the fixed lists, connects the signals and lays out the controls; OnInitDialog
 * then copies the instrument's values into them, and OnOK gathers them into an InstrumentSettings
 * for ApplySettings. Numbers and names pass through DoDataExchange, while lists and check boxes
 * are read directly. Meanwhile signals keep dependent controls in step: the channel governs the
 * sound list, scale and drum kit govern the harmony, and filter or rhythm refresh the status line
 * with a syntax error or a note count.
 */
#include "ui/instrument_dlg.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>
#include <QValidator>

#include "instruments/gm_programs.h"
#include "instruments/note_values.h"
#include "instruments/sentence_notes.h"
#include "ui/resources.h"
#include "ui/up_down_control.h"

namespace tonwrit {

namespace {

// The spin steps within wider bounds than the validation; the next validated read reports.
constexpr std::int64_t kSpinStep = 10;
// Exclusive: a step up may land on 99999 but not on 100000.
constexpr std::int64_t kSpinBelow = 100000;
// Inclusive: a step down from 20 lands on 10, while 19 stays where it is.
constexpr std::int64_t kSpinAtLeast = 10;
// The item data of "(none)" in the sound list; a program's entry holds its number.
constexpr int kNoProgram = -1;
constexpr int kPanPageStep = 16;
// Wide enough for a General MIDI name such as "Acoustic Grand Piano", in average characters.
constexpr int kNameFieldChars = 28;

// Refuses an edit that would make the text longer than its limit in UTF-8 bytes: a longer name
// would not fit the instrument's name event.
class Utf8LengthValidator final : public QValidator {
 public:
  Utf8LengthValidator(int limit, QObject* parent) : QValidator(parent), limit(limit) {}

  // Invalid rather than Intermediate makes the line edit refuse the keystroke or paste outright.
  // The size counts UTF-8 bytes, not characters: "é" takes two, so a limit of 10 bytes would hold
  // five of them.
  State validate(QString& input, int& /*pos*/) const override {
    return input.toUtf8().size() <= limit ? Acceptable : Invalid;
  }

 private:
  int limit;
};

}  // namespace

// Nothing but the channel is read from the instrument here; the other values follow in
// OnInitDialog, when every signal is already connected. A null instrument is allowed and starts
// with channel 0. LayOut comes last because its size hint measures lists that must be filled by
// then.
cInstrumentDlg::cInstrumentDlg(QWidget* parent, tnw_I_Filter* instrument, UiServices& services)
    : ModalDialog(InstrumentTemplate(), parent, services),
      m_instrument(instrument),
      m_channel(instrument != nullptr ? instrument->GetChannel() : 0),
      syntaxSink(services, this) {
  for (const int id : {kIdcInstrumentName, kIdcTrackName}) {
    Item<QLineEdit>(id)->setValidator(
        new Utf8LengthValidator(static_cast<int>(kMaxNameBytes), this));
  }
  connect(Item<QLineEdit>(kIdcFilter), &QLineEdit::textChanged, this,
          &cInstrumentDlg::OnChangeFilter);
  connect(Item<UpDownControl>(kIdcSpinNoteLength), &UpDownControl::DeltaPos, this,
          &cInstrumentDlg::OnSpinNoteLength);
  // The radio buttons report through clicked, which setChecked from code does not emit, so filling
  // the dialog cannot pass for a choice of the user. The members hold the choice from then on, and
  // OnOK reads them, not the buttons.
  connect(Item<QRadioButton>(kIdcAscending), &QRadioButton::clicked, this,
          [this] { m_wordPlay = kWordPlayAscending; });
  connect(Item<QRadioButton>(kIdcDescending), &QRadioButton::clicked, this,
          [this] { m_wordPlay = kWordPlayDescending; });
  connect(Item<QRadioButton>(kIdcToNextChar), &QRadioButton::clicked, this,
          [this] { m_notePlayLength = kToNextChar; });
  connect(Item<QRadioButton>(kIdcToWordEnd), &QRadioButton::clicked, this,
          [this] { m_notePlayLength = kToWordEnd; });

  FillSoundList();
  Item<QLabel>(kIdcSoundLabel)->setBuddy(GetDlgItem(kIdcSound));
  auto* scales = Item<QComboBox>(kIdcScale);
  scales->addItem(QString::fromUtf8(kNoneEntry));
  for (const std::string_view name : kScaleNames) {
    scales->addItem(FromBytes(name));
  }
  Item<QLabel>(kIdcScaleLabel)->setBuddy(scales);
  auto* harmonies = Item<QComboBox>(kIdcHarmony);
  harmonies->addItem(QString::fromUtf8(kNoneEntry));
  for (const std::string_view name : kHarmonyNames) {
    harmonies->addItem(FromBytes(name));
  }
  Item<QLabel>(kIdcHarmonyLabel)->setBuddy(harmonies);
  // Harmony needs a scale's degrees, which the drum kit has none of.
  connect(scales, &QComboBox::currentIndexChanged, this, &cInstrumentDlg::EnableHarmony);
  connect(Item<QCheckBox>(kIdcDrumKit), &QCheckBox::toggled, this, &cInstrumentDlg::EnableHarmony);
  auto* rhythms = Item<QComboBox>(kIdcRhythm);
  for (const std::string_view name : kRhythmNames) {
    rhythms->addItem(FromBytes(name));
  }
  Item<QLabel>(kIdcRhythmLabel)->setBuddy(rhythms);
  // The count under the filter follows the rhythm chosen, or says why speech cannot be had.
  connect(rhythms, &QComboBox::currentIndexChanged, this, &cInstrumentDlg::OnChangeFilter);
  // Connected while the channel list is still empty, so that FillChannelList also reaches
  // OnChannelChanged and the sound list and drums hint suit the instrument's channel from the
  // start.
  connect(Item<QComboBox>(kIdcChannel), &QComboBox::currentIndexChanged, this,
          &cInstrumentDlg::OnChannelChanged);
  auto* slider = Item<QSlider>(kIdcPanSlider);
  slider->setRange(0, kMaxPan);
  slider->setPageStep(kPanPageStep);
  // Marks at the left end, the centre and the right end.
  slider->setTickPosition(QSlider::TicksBelow);
  slider->setTickInterval(kPanCentre);
  connect(slider, &QSlider::valueChanged, this,
          [this](int value) { SetDlgItemText(kIdcPanValue, QString::number(value)); });
  connect(Item<QCheckBox>(kIdcPan), &QCheckBox::toggled, this, &cInstrumentDlg::OnPanToggled);
  // The dialog starts without a pan: this also disables the slider, which the check box would not
  // do by itself, since it is already unchecked and sends no signal.
  ShowPan(std::nullopt);

  auto* values = Item<QComboBox>(kIdcNoteValue);
  // Each entry carries its ticks as item data, which serves both directions: a chosen entry writes
  // them into the length field, and a typed length finds its entry by them.
  for (const NoteValue& value : kNoteValues) {
    values->addItem(QString::fromUtf8(kNoteValueEntry).arg(FromBytes(value.name)).arg(value.ticks),
                    value.ticks);
  }
  // A length that is no musical value shows an empty box.
  values->setPlaceholderText(QString());
  values->setCurrentIndex(-1);
  // The signal activated comes from a choice by the user alone. OnNoteLengthEdited also moves this
  // box, and with currentIndexChanged that move would write the number back into the field being
  // typed in.
  connect(values, &QComboBox::activated, this, [this, values](int entry) {
    SetDlgItemText(kIdcNoteLength, QString::number(values->itemData(entry).toInt()));
  });
  auto* noteLength = Item<QLineEdit>(kIdcNoteLength);
  connect(noteLength, &QLineEdit::textChanged, this, &cInstrumentDlg::OnNoteLengthEdited);
  noteLength->installEventFilter(this);
  for (const int id : {kIdcInstrumentName, kIdcTrackName}) {
    auto* edit = Item<QLineEdit>(id);
    edit->installEventFilter(this);
    connect(edit, &QLineEdit::textChanged, this, [this, edit] { ShowClipTip(*edit); });
  }
  // One button of each pair leads to its group. A change of choice signals twice, for the button
  // going off and the one coming on, and the last call sees the final state.
  for (const int first : {kIdcAscending, kIdcToNextChar}) {
    connect(Item<QRadioButton>(first)->group(), &QButtonGroup::buttonToggled, this,
            [this, first] { KeepOneTabStop(first); });
  }
  LayOut();
}

// Moves the controls, first placed at the template's positions, into nested layouts so that the
// dialog can be resized. Adding a control to a frame's layout also makes it a child of that frame,
// which is why the tab order has to be set afresh at the end.
void cInstrumentDlg::LayOut() {
  const auto label = [this](int id, int buddy) {
    auto* text = Item<QLabel>(id);
    text->setBuddy(GetDlgItem(buddy));
    // Level with the middle of its field.
    text->setAlignment((text->alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter);
    return text;
  };
  // The template's frames are drawn behind controls they do not hold; here they hold them.
  const auto frame = [this](int id) {
    auto* group = Item<QGroupBox>(id);
    // A widget transparent for mouse events hides its children from the mouse too, so the controls
    // moved into the frame could not be clicked with the attribute left on.
    group->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    return group;
  };
  // The line has no parent when it is returned; the addLayout that receives it takes it over and
  // gives its widgets their new parent. The stretch at the end keeps the widgets at their own
  // width on the left.
  const auto row = [](std::initializer_list<QWidget*> widgets) {
    auto* line = new QHBoxLayout;
    for (QWidget* widget : widgets) {
      line->addWidget(widget);
    }
    line->addStretch(1);
    return line;
  };

  const int nameWidth = fontMetrics().averageCharWidth() * kNameFieldChars;
  for (const int id : {kIdcInstrumentName, kIdcTrackName}) {
    GetDlgItem(id)->setMinimumWidth(nameWidth);
  }
  for (const int id : {kIdcVelocity, kIdcNoteLength}) {
    auto* edit = Item<QLineEdit>(id);
    // Room for six digits in the field's own font, with half its height added for the frame and
    // margins around them.
    edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("000000")) +
                        edit->height() / 2);
  }
  auto* spin = GetDlgItem(kIdcSpinNoteLength);
  // The arrows take no focus, so a click on them leaves it where it is. From the keyboard, Up and
  // Down in the length field do the same steps through eventFilter.
  spin->setFocusPolicy(Qt::NoFocus);
  spin->setFixedSize(spin->size());
  // The hint keeps its room, so the row does not jump as the channel changes.
  auto* drums = GetDlgItem(kIdcDrumsHint);
  QSizePolicy keepRoom = drums->sizePolicy();
  keepRoom.setRetainSizeWhenHidden(true);
  drums->setSizePolicy(keepRoom);
  for (const int id : {kIdcSound, kIdcScale, kIdcNoteValue, kIdcHarmony, kIdcRhythm}) {
    Item<QComboBox>(id)->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  }

  auto* midi = new QGridLayout(frame(kIdcMidiGroup));
  midi->addWidget(label(kIdcInstrumentNameLabel, kIdcInstrumentName), 0, 0);
  midi->addWidget(GetDlgItem(kIdcInstrumentName), 0, 1, 1, 3);
  midi->addWidget(label(kIdcTrackNameLabel, kIdcTrackName), 1, 0);
  midi->addWidget(GetDlgItem(kIdcTrackName), 1, 1, 1, 3);
  midi->addWidget(label(kIdcChannelLabel, kIdcChannel), 2, 0);
  midi->addLayout(row({GetDlgItem(kIdcChannel), drums}), 2, 1);
  midi->addWidget(label(kIdcVelocityLabel, kIdcVelocity), 2, 2);
  midi->addWidget(GetDlgItem(kIdcVelocity), 2, 3);
  midi->addWidget(label(kIdcNoteLengthLabel, kIdcNoteLength), 3, 0);
  auto* length = row({GetDlgItem(kIdcNoteLength), spin});
  // Without spacing the arrows sit directly against the field they change.
  length->setSpacing(0);
  midi->addLayout(length, 3, 1);
  midi->addWidget(label(kIdcNoteValueLabel, kIdcNoteValue), 3, 2);
  midi->addWidget(GetDlgItem(kIdcNoteValue), 3, 3);
  midi->addLayout(row({GetDlgItem(kIdcLyrics)}), 4, 1);
  midi->setColumnStretch(1, 1);
  midi->setRowStretch(5, 1);

  auto* wordPlay = new QVBoxLayout(frame(kIdcWordPlayGroup));
  auto* notePlay = new QVBoxLayout(frame(kIdcNotePlayGroup));
  for (const auto& [group, first, second] : {std::tuple{wordPlay, kIdcAscending, kIdcDescending},
                                             std::tuple{notePlay, kIdcToNextChar, kIdcToWordEnd}}) {
    group->addWidget(GetDlgItem(first));
    group->addWidget(GetDlgItem(second));
    group->addStretch(1);
  }
  auto* playing = new QVBoxLayout;
  playing->addWidget(GetDlgItem(kIdcWordPlayGroup));
  playing->addWidget(GetDlgItem(kIdcNotePlayGroup));

  auto* top = new QHBoxLayout;
  top->addWidget(GetDlgItem(kIdcMidiGroup), 1);
  top->addLayout(playing);

  auto* general = new QGridLayout(frame(kIdcGmGroup));
  general->addWidget(label(kIdcSoundLabel, kIdcSound), 0, 0);
  general->addLayout(row({GetDlgItem(kIdcSound)}), 0, 1);
  general->addWidget(GetDlgItem(kIdcPan), 1, 0);
  // Called for the buddy and the alignment alone, hence the unused result: the row below places
  // the label between the slider and its value.
  label(kIdcPanRight, kIdcPanSlider);
  general->addLayout(row({GetDlgItem(kIdcPanLeft), GetDlgItem(kIdcPanSlider),
                          GetDlgItem(kIdcPanRight), GetDlgItem(kIdcPanValue)}),
                     1, 1);
  general->addWidget(label(kIdcScaleLabel, kIdcScale), 2, 0);
  general->addLayout(row({GetDlgItem(kIdcScale), GetDlgItem(kIdcDrumKit)}), 2, 1);
  general->addWidget(label(kIdcHarmonyLabel, kIdcHarmony), 3, 0);
  general->addLayout(row({GetDlgItem(kIdcHarmony)}), 3, 1);
  general->addWidget(label(kIdcRhythmLabel, kIdcRhythm), 4, 0);
  // The dynamics beside the rhythm, whose stressed syllables they accent.
  general->addLayout(row({GetDlgItem(kIdcRhythm), GetDlgItem(kIdcDynamics)}), 4, 1);
  general->setColumnStretch(1, 1);
  // The present widths still come from the template. As minimums they keep the slider usable, and
  // they keep the row from shifting when the value changes between a number and "(none)".
  GetDlgItem(kIdcPanSlider)->setMinimumWidth(GetDlgItem(kIdcPanSlider)->width());
  GetDlgItem(kIdcPanValue)->setMinimumWidth(GetDlgItem(kIdcPanValue)->width());

  // The filter takes what the dialog grows by; its text stays at the top.
  auto* filter = Item<QLineEdit>(kIdcFilter);
  filter->setMinimumHeight(filter->height());
  filter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  auto* status = Item<QLabel>(kIdcFilterStatus);
  status->setWordWrap(true);
  status->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* filterBox = new QVBoxLayout(frame(kIdcFilterGroup));
  filterBox->addWidget(filter, 1);
  filterBox->addWidget(status);
  // Alt+F goes to the filter to go on typing, and Enter in it does not close the dialog.
  GetDlgItem(kIdcFilterGroup)->installEventFilter(this);
  filter->installEventFilter(this);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(GetDlgItem(kIdOk));
  buttons->addWidget(GetDlgItem(kIdCancel));

  auto* dialog = new QVBoxLayout(this);
  // The layout supplies the dialog's minimum size, so dragging cannot make it smaller than its
  // controls need, while its maximum stays free.
  dialog->setSizeConstraint(QLayout::SetMinimumSize);
  dialog->addLayout(top);
  dialog->addWidget(GetDlgItem(kIdcGmGroup));
  dialog->addWidget(GetDlgItem(kIdcFilterGroup), 1);
  dialog->addLayout(buttons);

  // Moving the controls into their frames reorders the focus chain: reading order again.
  QWidget* previous = nullptr;
  for (const int id : {kIdcInstrumentName,
                       kIdcTrackName,
                       kIdcChannel,
                       kIdcVelocity,
                       kIdcNoteLength,
                       kIdcNoteValue,
                       kIdcLyrics,
                       kIdcAscending,
                       kIdcDescending,
                       kIdcToNextChar,
                       kIdcToWordEnd,
                       kIdcSound,
                       kIdcPan,
                       kIdcPanSlider,
                       kIdcScale,
                       kIdcDrumKit,
                       kIdcHarmony,
                       kIdcRhythm,
                       kIdcDynamics,
                       kIdcFilter,
                       kIdOk,
                       kIdCancel}) {
    QWidget* next = GetDlgItem(id);
    // Each call puts one control right behind the one before it, so the chain comes out right only
    // when the calls follow the list's order. A control added to the dialog needs a place in this
    // list as well.
    if (previous != nullptr) {
      setTabOrder(previous, next);
    }
    previous = next;
  }

  // The template's size is where the dialog starts; from there it grows as the user drags it.
  const QSize templateSize = size();
  // Both bounds are opened before the resize, because bounds left from a fixed size would hold it
  // back. The start size is the larger one in each direction: a template of 400 by 300 with a hint
  // of 380 by 340 gives 400 by 340.
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  setSizeGripEnabled(true);
  resize(templateSize.expandedTo(sizeHint()));
}

// Forgets the sentence kept from the former text, so that NoteCountText reads the new file the
// next time it runs. The status line is not refreshed here; it follows with the next
// OnChangeFilter.
void cInstrumentDlg::SetTextPath(std::string path) {
  textPath = std::move(path);
  sentenceRead = false;
  firstSentence.Clear();
}

// Returning true ends an event here, so the control itself never sees it; anything not handled
// goes on to ModalDialog. The key tests compare the watched control first, since Enter and the
// arrows keep their usual meaning in the other fields.
bool cInstrumentDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == GetDlgItem(kIdcFilterGroup) && event->type() == QEvent::Shortcut) {
    // Reached by its frame's letter, the filter keeps its text: the cursor goes to its end.
    auto* filter = Item<QLineEdit>(kIdcFilter);
    filter->setFocus(Qt::OtherFocusReason);
    filter->deselect();
    filter->end(false);
    return true;
  }
  if (watched == GetDlgItem(kIdcFilter) && event->type() == QEvent::KeyPress) {
    // One line, however tall its box: Enter neither breaks it nor presses OK.
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      return true;
    }
  }
  if (watched == GetDlgItem(kIdcNoteLength) && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      // As the spin's arrows: up is -1, down +1.
      OnSpinNoteLength(key == Qt::Key_Up ? -1 : 1);
      return true;
    }
  }
  // A resize changes what fits without changing the text, so textChanged alone would leave an
  // outdated tooltip. The event itself still goes on to the base class.
  if (event->type() == QEvent::Resize) {
    if (auto* edit = qobject_cast<QLineEdit*>(watched)) {
      ShowClipTip(*edit);
    }
  }
  return ModalDialog::eventFilter(watched, event);
}

// Gives the field its whole text as a tooltip while it is too long to be seen at once, and removes
// the tooltip when it fits. The style is asked for the room inside the frame, as frames differ
// between styles. With 200 pixels there and no text margins, 196 remain: a text of 196 still fits,
// one of 197 gets the tooltip.
void cInstrumentDlg::ShowClipTip(QLineEdit& edit) {
  QStyleOptionFrame option;
  option.initFrom(&edit);
  option.lineWidth = edit.hasFrame() ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth) : 0;
  const QRect room = edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit);
  const QMargins margins = edit.textMargins();
  // The line edit keeps a small margin on each side of its text.
  constexpr int kSideMargin = 2;
  const int width = room.width() - margins.left() - margins.right() - 2 * kSideMargin;
  const bool clipped = edit.fontMetrics().horizontalAdvance(edit.text()) > width;
  edit.setToolTip(clipped ? edit.text() : QString());
}

// Makes Tab stop once at a pair of radio buttons, at the checked one, or at the first when none is
// checked. The other button keeps ClickFocus, so the mouse can still choose it. It has to run
// again whenever the checked button changes.
void cInstrumentDlg::KeepOneTabStop(int firstId) {
  QButtonGroup* group = Item<QRadioButton>(firstId)->group();
  QAbstractButton* stop = group->checkedButton();
  if (stop == nullptr) {
    stop = Item<QRadioButton>(firstId);
  }
  for (QAbstractButton* button : group->buttons()) {
    button->setFocusPolicy(button == stop ? Qt::StrongFocus : Qt::ClickFocus);
  }
}

void cInstrumentDlg::OnNoteLengthEdited() {
  bool number = false;
  const int ticks = GetDlgItemText(kIdcNoteLength).trimmed().toInt(&number);
  auto* values = Item<QComboBox>(kIdcNoteValue);
  // The flag is needed because toInt gives 0 for text that is no number. Such text, an empty field
  // and a number without an entry all end at -1, which empties the box.
  values->setCurrentIndex(number ? values->findData(ticks) : -1);
}

cInstrumentDlg::~cInstrumentDlg() = default;

// The member is null afterwards, and OnInitDialog, NoteCountText and OnOK test for that, so the
// dialog no longer reads or changes an instrument that has been taken.
tnw_I_Filter* cInstrumentDlg::TakeInstrument() {
  return std::exchange(m_instrument, nullptr);
}

// Clearing first lets the list be filled again without doubled entries. A channel outside the
// range selects nothing. The changes of the current entry signal OnChannelChanged, which may empty
// and disable the sound list, so this does more than fill one box.
void cInstrumentDlg::FillChannelList(std::int32_t channel) {
  auto* combo = Item<QComboBox>(kIdcChannel);
  combo->clear();
  // The list's entry i is channel i, here and wherever the dialog reads the list.
  static_assert(kMinChannel == 0);
  for (std::int32_t entry = kMinChannel; entry <= kMaxChannel; ++entry) {
    combo->addItem(QString::number(entry));
  }
  combo->setCurrentIndex(channel >= kMinChannel && channel <= kMaxChannel ? channel : -1);
}

// The headings take rows of their own, so a row is not a program number and the item data has to
// tell. With General MIDI's eight programs to a family, row 0 is "(none)", row 1 the first
// heading, rows 2 to 9 programs 0 to 7, row 10 the next heading and row 11 program 8.
void cInstrumentDlg::FillSoundList() {
  auto* combo = Item<QComboBox>(kIdcSound);
  auto* model = qobject_cast<QStandardItemModel*>(combo->model());
  combo->addItem(QString::fromUtf8(kNoneEntry), kNoProgram);
  for (int family = 0; family < kGmFamilyCount; ++family) {
    // Each family under a heading that cannot be chosen.
    auto heading = std::make_unique<QStandardItem>(FromBytes(GmFamilyName(family)));
    heading->setFlags(Qt::NoItemFlags);
    QFont bold = combo->font();
    bold.setBold(true);
    heading->setFont(bold);
    // Readable although it cannot be chosen.
    heading->setForeground(combo->palette().brush(QPalette::Active, QPalette::WindowText));
    // The model owns the heading from here on, so the pointer gives it up.
    model->appendRow(heading.release());
    for (int program = family * kGmProgramsPerFamily; program < (family + 1) * kGmProgramsPerFamily;
         ++program) {
      combo->addItem(FromBytes(GmProgramName(program)), program);
    }
  }
  // The percussion channel has no sound to choose: the box is emptied and shows this.
  combo->setPlaceholderText(QString::fromUtf8(kSoundDrumKit));
  combo->setCurrentIndex(0);
}

// A program that the list does not hold falls back to entry 0, "(none)". While the percussion
// channel has the box disabled, the entry goes into soundBeforeDrums, and OnChannelChanged shows
// it once another channel is chosen.
void cInstrumentDlg::SelectSound(std::optional<std::int32_t> program) {
  auto* combo = Item<QComboBox>(kIdcSound);
  const int entry = combo->findData(program.value_or(kNoProgram));
  if (combo->isEnabled()) {
    combo->setCurrentIndex(std::max(entry, 0));
  } else {
    soundBeforeDrums = std::max(entry, 0);
  }
}

// The order matters: setValue may signal and write the slider's number beside it, and OnPanToggled
// then replaces that with "(none)" when there is no pan. It is called directly because setChecked
// sends no signal when the box already has that state.
void cInstrumentDlg::ShowPan(std::optional<std::int32_t> pan) {
  Item<QSlider>(kIdcPanSlider)->setValue(pan.value_or(kPanCentre));
  Item<QCheckBox>(kIdcPan)->setChecked(pan.has_value());
  OnPanToggled(pan.has_value());
}

// An index above 0 rules out both "(none)" and an empty box. Disabling does not clear the harmony,
// so the entry is still there when a scale is chosen again; OnOK therefore checks that the box is
// enabled.
void cInstrumentDlg::EnableHarmony() {
  GetDlgItem(kIdcHarmony)
      ->setEnabled(Item<QComboBox>(kIdcScale)->currentIndex() > 0 &&
                   !Item<QCheckBox>(kIdcDrumKit)->isChecked());
}

// The slider keeps its position while disabled, so unticking the box and ticking it again brings
// back the same pan.
void cInstrumentDlg::OnPanToggled(bool checked) {
  auto* slider = Item<QSlider>(kIdcPanSlider);
  slider->setEnabled(checked);
  SetDlgItemText(kIdcPanValue,
                 checked ? QString::number(slider->value()) : QString::fromUtf8(kNoneEntry));
}

void cInstrumentDlg::OnChannelChanged(int channel) {
  auto* combo = Item<QComboBox>(kIdcSound);
  const bool drums = channel == kPercussionChannel;
  GetDlgItem(kIdcDrumsHint)->setVisible(drums);
  // Whether the box is enabled tells if the sound has already been put aside. Without that test, a
  // second signal for the percussion channel would save -1 over the entry, and leaving the channel
  // would restore an empty box.
  if (drums && combo->isEnabled()) {
    soundBeforeDrums = combo->currentIndex();
    combo->setCurrentIndex(-1);
    combo->setEnabled(false);
  } else if (!drums && !combo->isEnabled()) {
    combo->setEnabled(true);
    combo->setCurrentIndex(soundBeforeDrums);
  }
}

std::optional<std::int32_t> cInstrumentDlg::ChosenProgram() const {
  // The channel is tested first because the sound box is empty then: its missing data would
  // convert to 0, which is a real program and not "(none)".
  if (Item<QComboBox>(kIdcChannel)->currentIndex() == kPercussionChannel) {
    return std::nullopt;
  }
  const int program = Item<QComboBox>(kIdcSound)->currentData().toInt();
  return program == kNoProgram ? std::nullopt : std::optional<std::int32_t>(program);
}

std::optional<std::int32_t> cInstrumentDlg::ChosenPan() const {
  if (!Item<QCheckBox>(kIdcPan)->isChecked()) {
    return std::nullopt;
  }
  return Item<QSlider>(kIdcPanSlider)->value();
}

// One list serves both directions of UpdateData. The fields go in this order and the first that
// fails ends the exchange, so the members behind it keep their former values. The filter is absent
// because OnChangeFilter, NoteCountText and OnOK read its control themselves.
bool cInstrumentDlg::DoDataExchange(DataExchange& exchange) {
  return exchange.Int(kIdcNoteLength, m_noteLength, kMinNoteLength, kMaxNoteLength) &&
         exchange.Text(kIdcInstrumentName, m_instrumentName) &&
         exchange.Text(kIdcTrackName, m_trackName) &&
         exchange.Int(kIdcVelocity, m_velocity, static_cast<std::int16_t>(kMinVelocity),
                      static_cast<std::int16_t>(kMaxVelocity));
}

// Takes the values into members first and then into the controls, and ends with the steps that
// need all of them in place. It returns false once it has placed the focus itself; without an
// instrument it leaves the controls alone and returns true.
bool cInstrumentDlg::OnInitDialog() {
  if (m_instrument == nullptr) {
    return true;
  }
  m_noteLength = m_instrument->GetNoteLength();
  m_instrumentName = m_instrument->GetInstrumentName();
  m_trackName = m_instrument->GetTrackName();
  // A nameless instrument is shown by its channel number.
  if (m_instrumentName.empty()) {
    m_instrumentName = std::to_string(m_instrument->GetChannel());
  }
  if (m_trackName.empty()) {
    m_trackName = std::to_string(m_instrument->GetChannel());
  }
  SetDlgItemText(kIdcFilter, FromBytes(m_instrument->GetFilterText()));
  // Only the low seven bits are shown, which keeps the value within 0 to 127: 200 would appear as
  // 72.
  m_velocity = static_cast<std::int16_t>(m_instrument->GetVelocity() & 0x7F);
  m_wordPlay = m_instrument->GetWordPlay();
  m_notePlayLength = m_instrument->GetNotePlayLength();

  for (const int id : {kIdcAscending, kIdcDescending, kIdcToNextChar, kIdcToWordEnd}) {
    SetRadioChecked(id, false);
  }
  // A value that matches neither branch checks no button. It stays in the member all the same, and
  // OK hands it back unchanged unless a button is clicked.
  if (m_wordPlay == kWordPlayAscending) {
    SetRadioChecked(kIdcAscending, true);
  } else if (m_wordPlay == kWordPlayDescending) {
    SetRadioChecked(kIdcDescending, true);
  }
  if (m_notePlayLength == kToNextChar) {
    SetRadioChecked(kIdcToNextChar, true);
  } else if (m_notePlayLength == kToWordEnd) {
    SetRadioChecked(kIdcToWordEnd, true);
  }

  const std::optional<std::uint8_t> program = m_instrument->GetProgram();
  // The sound is chosen before the channel list is filled. On the percussion channel,
  // FillChannelList then makes OnChannelChanged put this entry aside, ready for a change to
  // another channel.
  SelectSound(program ? std::optional<std::int32_t>(*program) : std::nullopt);
  const std::optional<std::uint8_t> pan = m_instrument->GetPan();
  ShowPan(pan ? std::optional<std::int32_t>(*pan) : std::nullopt);
  Item<QCheckBox>(kIdcLyrics)->setChecked(m_instrument->GetLyrics());
  const InstrumentSettings shown = SettingsOf(*m_instrument);
  // Entry 0 is "(none)"; the scales follow in their own order.
  Item<QComboBox>(kIdcScale)->setCurrentIndex(shown.scale ? static_cast<int>(*shown.scale) + 1 : 0);
  Item<QCheckBox>(kIdcDrumKit)->setChecked(shown.drumKit.value_or(false));
  Item<QCheckBox>(kIdcDynamics)->setChecked(shown.dynamics.value_or(false));
  Item<QComboBox>(kIdcHarmony)
      ->setCurrentIndex(shown.harmony ? static_cast<int>(*shown.harmony) + 1 : 0);
  // Called directly because the controls signal changes only: with no scale and no drum kit
  // nothing has changed, and the harmony box would stay enabled.
  EnableHarmony();
  Item<QComboBox>(kIdcRhythm)
      ->setCurrentIndex(static_cast<int>(shown.rhythm.value_or(Rhythm::kEven)));

  m_channel = m_instrument->GetChannel();
  FillChannelList(m_channel);
  // Filling the controls checks nothing, so it cannot fail.
  static_cast<void>(UpdateData(false));
  // The tab stops are set even when no button was toggled, as the group sends no signal then.
  KeepOneTabStop(kIdcAscending);
  KeepOneTabStop(kIdcToNextChar);
  // Signals during the filling may have counted with the rhythm not yet chosen; this call counts
  // with every control in place, and gives a status when none of them fired.
  OnChangeFilter();
  // The name is what is most often changed: ready to be typed over.
  auto* name = Item<QLineEdit>(kIdcInstrumentName);
  name->setFocus(Qt::TabFocusReason);
  name->selectAll();
  return false;
}

void cInstrumentDlg::OnChangeFilter() {
  // Shown in place as the user types; a message box waits for OK.
  const std::string text = ToBytes(GetDlgItemText(kIdcFilter));
  // The dialog compiles the text in a filter of its own, so typing leaves the instrument's filter
  // as it is until OK. The result can be dropped because FindSyntaxErrors tells what went wrong;
  // of several errors the first is shown, and a note count appears only when there are none.
  static_cast<void>(m_syntaxCheck.Compile(std::string_view(text), 0));
  const std::vector<FilterSyntaxError> errors = m_syntaxCheck.FindSyntaxErrors();
  QString status;
  if (!errors.empty()) {
    status = QString::fromUtf8(kFilterErrorPlace)
                 .arg(FromBytes(kSyntaxErrorMessage))
                 .arg(errors.front().line)
                 .arg(errors.front().column);
  } else {
    status = NoteCountText();
  }
  SetDlgItemText(kIdcFilterStatus, status);
}

// The answers come in a fixed order: nothing without an instrument, then a missing lexicon when
// speech is chosen, then a missing text, then nothing for a text that cannot be read, and last the
// count. The sentence is kept between calls, so typing in the filter costs a new count but no new
// reading of the file.
QString cInstrumentDlg::NoteCountText() {
  if (m_instrument == nullptr) {
    return {};
  }
  // Speech without its lexicon counts nothing: why is said first, text or not.
  if (ChosenRhythm() == Rhythm::kSpeech) {
    if (const std::string missing = SpeechLexiconError(); !missing.empty()) {
      return FromBytes(missing);
    }
  }
  if (textPath.empty()) {
    return QString::fromUtf8(kNoTextChosen);
  }
  if (!sentenceRead) {
    // Once: an unreadable text is not tried again at every key.
    sentenceRead = true;
    const int read = ReadFirstSentence(textPath, kPreviewTokens, &firstSentence);
    // The end of the text counts as readable too, so a text that stops before any sentence end
    // still gets its count.
    textReadable = read == kOk || read == kEndOfText;
  }
  if (!textReadable) {
    return {};
  }
  // Only rhythm and filter are taken from the controls. Everything else is what the instrument
  // holds now, so a newly chosen scale or channel does not alter the count before OK.
  InstrumentSettings settings = SettingsOf(*m_instrument);
  settings.rhythm = ChosenRhythm();
  // An empty field keeps the instrument's filter, as OK does.
  if (std::string typed = ToBytes(GetDlgItemText(kIdcFilter)); !typed.empty()) {
    settings.filter = std::move(typed);
  }
  // The next run starts the filter where the last one left it.
  const std::int64_t notes =
      NotesForSentence(settings, firstSentence,
                       m_instrument->IsFilterSounding() ? FilterStart::kOn : FilterStart::kOff);
  return notes == 1 ? QString::fromUtf8(kFirstSentenceOneNote)
                    : QString::fromUtf8(kFirstSentenceNotes).arg(notes);
}

// The list's entries stand at their Rhythm values, so the index can be compared with kSpeech
// directly. Any other index, the -1 of an empty box included, gives kEven.
Rhythm cInstrumentDlg::ChosenRhythm() const {
  return Item<QComboBox>(kIdcRhythm)->currentIndex() == static_cast<int>(Rhythm::kSpeech)
             ? Rhythm::kSpeech
             : Rhythm::kEven;
}

void cInstrumentDlg::OnSpinNoteLength(int delta) {
  // A failed read has shown its message; the step goes on with the members as they stand.
  static_cast<void>(UpdateData(true));
  const std::int64_t length = m_noteLength;
  // Here -1 lengthens the note and any other delta shortens it: from 120, -1 gives 130 and 1 gives
  // 110. A step beyond the bounds is dropped whole, not cut to the bound. The sum is formed in 64
  // bits, so even the largest 32-bit length cannot overflow.
  if (delta == -1) {
    if (length + kSpinStep < kSpinBelow) {
      m_noteLength = static_cast<std::int32_t>(length + kSpinStep);
    }
  } else if (length - kSpinStep >= kSpinAtLeast) {
    m_noteLength = static_cast<std::int32_t>(length - kSpinStep);
  }
  static_cast<void>(UpdateData(false));
}

// Everything is collected and checked before the instrument is touched: a field that fails, or
// speech without its lexicon, returns with the dialog open and the instrument as it was. Without
// an instrument the fields are still checked, and the dialog closes.
void cInstrumentDlg::OnOK() {
  if (!UpdateData(true)) {
    return;
  }
  if (m_instrument != nullptr) {
    InstrumentSettings settings;
    settings.instrumentName = m_instrumentName;
    settings.trackName = m_trackName;
    settings.noteLength = m_noteLength;
    settings.velocity = m_velocity & 0xFF;
    // An empty field keeps the instrument's filter.
    settings.filter = ToBytes(GetDlgItemText(kIdcFilter));
    settings.wordPlay = m_wordPlay;
    // The entry's index is the channel itself, since the list starts at channel 0; a box with
    // nothing selected gives -1.
    m_channel = Item<QComboBox>(kIdcChannel)->currentIndex();
    settings.channel = m_channel;
    settings.notePlayLength = m_notePlayLength;
    settings.program = ChosenProgram();
    settings.pan = ChosenPan();
    settings.lyrics = Item<QCheckBox>(kIdcLyrics)->isChecked();
    // Undoes the shift made in OnInitDialog: entry 3 is the scale with value 2. For "(none)" the
    // setting is left without a value.
    if (const int scale = Item<QComboBox>(kIdcScale)->currentIndex(); scale > 0) {
      settings.scale = static_cast<Scale>(scale - 1);
    }
    settings.drumKit = Item<QCheckBox>(kIdcDrumKit)->isChecked();
    settings.dynamics = Item<QCheckBox>(kIdcDynamics)->isChecked();
    // A disabled box may still show a harmony chosen earlier. It counts as none, because there is
    // no scale for it or the drum kit is on.
    if (const auto* harmony = Item<QComboBox>(kIdcHarmony);
        harmony->isEnabled() && harmony->currentIndex() > 0) {
      settings.harmony = static_cast<Harmony>(harmony->currentIndex() - 1);
    }
    settings.rhythm = ChosenRhythm();
    // Speech without its lexicon would translate nothing: said now, and the dialog stays.
    if (settings.rhythm == Rhythm::kSpeech) {
      if (const std::string missing = SpeechLexiconError(); !missing.empty()) {
        Services().ShowMessage(this, FromBytes(missing));
        return;
      }
    }
    // The only place where the dialog's choices reach the instrument. The sink goes along for what
    // there is to report about the filter's syntax, since the field may still hold a text with
    // errors when OK is pressed.
    ApplySettings(*m_instrument, settings, &syntaxSink);
  }
  EndDialog(kIdOk);
}

}  // namespace tonwrit
