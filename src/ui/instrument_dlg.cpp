#include "ui/instrument_dlg.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QStandardItemModel>
#include <QValidator>

#include "instruments/gm_programs.h"
#include "ui/resources.h"
#include "ui/up_down_control.h"

namespace tonwrit {

namespace {

constexpr std::int16_t kMinVelocity = 0;
// The spin steps within wider bounds than the validation; the next validated read reports.
constexpr std::int64_t kSpinStep = 10;
constexpr std::int64_t kSpinBelow = 100000;
constexpr std::int64_t kSpinAtLeast = 10;
constexpr std::int32_t kChannelCount = 16;
// The item data of "(none)" in the sound list; a program's entry holds its number.
constexpr int kNoProgram = -1;
constexpr int kPanPageStep = 16;

// Refuses an edit that would make the text longer than its limit in UTF-8 bytes: a longer name
// would not fit the instrument's name event.
class Utf8LengthValidator final : public QValidator {
 public:
  Utf8LengthValidator(int limit, QObject* parent) : QValidator(parent), limit(limit) {}

  State validate(QString& input, int& /*pos*/) const override {
    return input.toUtf8().size() <= limit ? Acceptable : Invalid;
  }

 private:
  int limit;
};

}  // namespace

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
  ShowPan(std::nullopt);
}

cInstrumentDlg::~cInstrumentDlg() = default;

tnw_I_Filter* cInstrumentDlg::TakeInstrument() {
  return std::exchange(m_instrument, nullptr);
}

void cInstrumentDlg::FillChannelList(std::int32_t channel) {
  auto* combo = Item<QComboBox>(kIdcChannel);
  combo->clear();
  for (std::int32_t entry = 0; entry < kChannelCount; ++entry) {
    combo->addItem(QString::number(entry));
  }
  combo->setCurrentIndex(channel >= 0 && channel < kChannelCount ? channel : -1);
}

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

void cInstrumentDlg::SelectSound(std::optional<std::int32_t> program) {
  auto* combo = Item<QComboBox>(kIdcSound);
  const int entry = combo->findData(program.value_or(kNoProgram));
  if (combo->isEnabled()) {
    combo->setCurrentIndex(std::max(entry, 0));
  } else {
    soundBeforeDrums = std::max(entry, 0);
  }
}

void cInstrumentDlg::ShowPan(std::optional<std::int32_t> pan) {
  Item<QSlider>(kIdcPanSlider)->setValue(pan.value_or(kPanCentre));
  Item<QCheckBox>(kIdcPan)->setChecked(pan.has_value());
  OnPanToggled(pan.has_value());
}

void cInstrumentDlg::OnPanToggled(bool checked) {
  auto* slider = Item<QSlider>(kIdcPanSlider);
  slider->setEnabled(checked);
  SetDlgItemText(kIdcPanValue,
                 checked ? QString::number(slider->value()) : QString::fromUtf8(kNoneEntry));
}

void cInstrumentDlg::OnChannelChanged(int channel) {
  auto* combo = Item<QComboBox>(kIdcSound);
  const bool drums = channel == kPercussionChannel;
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

bool cInstrumentDlg::DoDataExchange(DataExchange& exchange) {
  return exchange.Int(kIdcNoteLength, m_noteLength, kMinNoteLength, kMaxNoteLength) &&
         exchange.Text(kIdcInstrumentName, m_instrumentName) &&
         exchange.Text(kIdcTrackName, m_trackName) &&
         exchange.Int(kIdcVelocity, m_velocity, kMinVelocity,
                      static_cast<std::int16_t>(kMaxVelocity));
}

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
  m_velocity = static_cast<std::int16_t>(m_instrument->GetVelocity() & 0x7F);
  m_wordPlay = m_instrument->GetWordPlay();
  m_notePlayLength = m_instrument->GetNotePlayLength();

  for (const int id : {kIdcAscending, kIdcDescending, kIdcToNextChar, kIdcToWordEnd}) {
    SetRadioChecked(id, false);
  }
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
  SelectSound(program ? std::optional<std::int32_t>(*program) : std::nullopt);
  const std::optional<std::uint8_t> pan = m_instrument->GetPan();
  ShowPan(pan ? std::optional<std::int32_t>(*pan) : std::nullopt);
  Item<QCheckBox>(kIdcLyrics)->setChecked(m_instrument->GetLyrics());
  const InstrumentSettings shown = SettingsOf(*m_instrument);
  // Entry 0 is "(none)"; the scales follow in their own order.
  Item<QComboBox>(kIdcScale)->setCurrentIndex(shown.scale ? static_cast<int>(*shown.scale) + 1 : 0);
  Item<QCheckBox>(kIdcDrumKit)->setChecked(shown.drumKit.value_or(false));

  m_channel = m_instrument->GetChannel();
  FillChannelList(m_channel);
  // Filling the controls checks nothing, so it cannot fail.
  static_cast<void>(UpdateData(false));
  return true;
}

void cInstrumentDlg::OnChangeFilter() {
  // Errors are reported only once a space ends the text, not while a word is being typed.
  const std::string text = ToBytes(GetDlgItemText(kIdcFilter));
  const std::int16_t mode = !text.empty() && text.back() == ' ' ? kReportSyntaxErrors : 0;
  static_cast<void>(m_syntaxCheck.Compile(std::string_view(text), mode, &syntaxSink));
}

void cInstrumentDlg::OnSpinNoteLength(int delta) {
  // A failed read has shown its message; the step goes on with the members as they stand.
  static_cast<void>(UpdateData(true));
  const std::int64_t length = m_noteLength;
  if (delta == -1) {
    if (length + kSpinStep < kSpinBelow) {
      m_noteLength = static_cast<std::int32_t>(length + kSpinStep);
    }
  } else if (length - kSpinStep >= kSpinAtLeast) {
    m_noteLength = static_cast<std::int32_t>(length - kSpinStep);
  }
  static_cast<void>(UpdateData(false));
}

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
    m_channel = Item<QComboBox>(kIdcChannel)->currentIndex();
    settings.channel = m_channel;
    settings.notePlayLength = m_notePlayLength;
    settings.program = ChosenProgram();
    settings.pan = ChosenPan();
    settings.lyrics = Item<QCheckBox>(kIdcLyrics)->isChecked();
    if (const int scale = Item<QComboBox>(kIdcScale)->currentIndex(); scale > 0) {
      settings.scale = static_cast<Scale>(scale - 1);
    }
    settings.drumKit = Item<QCheckBox>(kIdcDrumKit)->isChecked();
    ApplySettings(*m_instrument, settings, &syntaxSink);
  }
  EndDialog(kIdOk);
}

}  // namespace tonwrit
