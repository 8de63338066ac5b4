#include "ui/track_legend.h"

#include <algorithm>
#include <string>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHash>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>

#include "roll/roll_model.h"
#include "ui/roll_widget.h"

namespace tonwrit {

namespace {

constexpr int kSwatchSize = 12;
constexpr int kMargin = 6;

}  // namespace

TrackLegend::TrackLegend(RollWidget& roll, QWidget* parent)
    : QScrollArea(parent), roll(roll), rowsLayout(new QVBoxLayout) {
  auto* rowsWidget = new QWidget;
  rowsWidget->setLayout(rowsLayout);
  rowsLayout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  rowsLayout->addStretch();
  setWidget(rowsWidget);
  setWidgetResizable(true);
}

void TrackLegend::Fill(const RollModel& model, const QString& file) {
  struct Kept {
    bool hidden = false;
    bool solo = false;
    bool mute = false;
  };
  QHash<QString, Kept> kept;
  if (filledFrom == file) {
    for (const Row& row : rows) {
      kept.insert(row.entry->text(),
                  {!row.entry->isChecked(), row.solo->isChecked(), row.mute->isChecked()});
    }
  }
  filledFrom = file;
  for (const Row& row : rows)
    delete row.row;
  rows.clear();
  for (std::size_t track = 0; track < model.TrackCount(); ++track) {
    const std::string& trackName = model.Track(track).name;
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* entry = new QCheckBox(trackName.empty() ? QStringLiteral("Track %1").arg(track + 1)
                                                  : QString::fromUtf8(trackName));
    QPixmap swatch(kSwatchSize, kSwatchSize);
    swatch.fill(QColor::fromRgba(roll.TrackColour(track)));
    entry->setIcon(QIcon(swatch));
    entry->setChecked(!roll.TrackHidden(track));
    entry->setToolTip(QStringLiteral("%1 notes").arg(model.Track(track).noteCount));
    connect(entry, &QCheckBox::toggled, this,
            [this, track](bool shown) { roll.SetTrackHidden(track, !shown); });
    auto toggle = [&](const char* label, const char* tip) {
      auto* button = new QToolButton;
      button->setText(QString::fromUtf8(label));
      button->setToolTip(QString::fromUtf8(tip));
      button->setCheckable(true);
      button->setAutoRaise(true);
      button->setFocusPolicy(Qt::TabFocus);
      connect(button, &QToolButton::toggled, this, &TrackLegend::SoundChanged);
      return button;
    };
    QToolButton* solo = toggle("S", "Solo");
    QToolButton* mute = toggle("M", "Mute");
    line->addWidget(entry, 1);
    line->addWidget(solo);
    line->addWidget(mute);
    if (const auto found = kept.constFind(entry->text()); found != kept.constEnd()) {
      entry->setChecked(!found->hidden);
      solo->setChecked(found->solo);
      mute->setChecked(found->mute);
    }
    rowsLayout->insertWidget(static_cast<int>(track), row);
    rows.push_back({row, entry, solo, mute});
  }
}

QCheckBox* TrackLegend::Entry(std::size_t track) const {
  return track < rows.size() ? rows[track].entry : nullptr;
}

QAbstractButton* TrackLegend::SoloButton(std::size_t track) const {
  return track < rows.size() ? rows[track].solo : nullptr;
}

QAbstractButton* TrackLegend::MuteButton(std::size_t track) const {
  return track < rows.size() ? rows[track].mute : nullptr;
}

std::vector<bool> TrackLegend::Heard(std::size_t count) const {
  const bool anySolo =
      std::any_of(rows.begin(), rows.end(), [](const Row& row) { return row.solo->isChecked(); });
  std::vector<bool> heard(count);
  for (std::size_t track = 0; track < count; ++track) {
    heard[track] = (track >= rows.size() || !rows[track].mute->isChecked()) &&
                   (!anySolo || (track < rows.size() && rows[track].solo->isChecked()));
  }
  return heard;
}

}  // namespace tonwrit
