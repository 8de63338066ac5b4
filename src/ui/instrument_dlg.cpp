#include "ui/instrument_dlg.h"

#include <string>
#include <utility>

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QValidator>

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

  m_channel = m_instrument->GetChannel();
  FillChannelList(m_channel);
  UpdateData(false);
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
  UpdateData(false);
}

void cInstrumentDlg::OnOK() {
  if (!UpdateData(true)) {
    return;
  }
  if (m_instrument != nullptr) {
    m_instrument->SetInstrumentName(m_instrumentName.c_str());
    m_instrument->SetTrackName(m_trackName.c_str());
    m_instrument->SetNoteLength(m_noteLength);
    m_instrument->SetVelocity(static_cast<std::uint8_t>(m_velocity & 0xFF));
    // An empty field keeps the instrument's filter.
    const std::string filterText = ToBytes(GetDlgItemText(kIdcFilter));
    if (!filterText.empty()) {
      m_instrument->SetFilterText(filterText.c_str(), kReportSyntaxErrors, &syntaxSink);
    }
    m_instrument->SetWordPlay(m_wordPlay);
    // Only the chosen entry counts; text typed into the combo's field is not looked at.
    m_channel = Item<QComboBox>(kIdcChannel)->currentIndex();
    m_instrument->SetChannel(static_cast<std::int16_t>(m_channel));
    m_instrument->SetNotePlayLength(m_notePlayLength);
  }
  EndDialog(kIdOk);
}

}  // namespace tonwrit
