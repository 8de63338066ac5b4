// The Notes window's legend: one row per track of the roll's file, its name in the track's
// colour with a check box that shows or hides its notes in the roll, and its solo ("S") and mute
// ("M") toggles for what the window plays. Filled again for a reload of the same file, it keeps
// what was hidden, soloed and muted, by track name.
//   TrackLegend legend(roll);
//   legend.Fill(*model, path);                    // after roll.SetModel(model, ...)
//   connect(&legend, &TrackLegend::SoundChanged, ...);  legend.Heard(tracks)[track]
#pragma once

#include <cstddef>
#include <vector>

#include <QScrollArea>
#include <QString>

class QAbstractButton;
class QCheckBox;
class QVBoxLayout;

namespace tonwrit {

class RollModel;
class RollWidget;

class TrackLegend final : public QScrollArea {
  Q_OBJECT

 public:
  // Hides and shows the tracks of roll, which must outlive the legend.
  explicit TrackLegend(RollWidget& roll, QWidget* parent = nullptr);

  // The rows of model's tracks, read from file: the roll shows model already.
  void Fill(const RollModel& model, const QString& file);

  // The check box of a track, and its solo and mute toggles; null for a track without a row.
  [[nodiscard]] QCheckBox* Entry(std::size_t track) const;
  [[nodiscard]] QAbstractButton* SoloButton(std::size_t track) const;
  [[nodiscard]] QAbstractButton* MuteButton(std::size_t track) const;
  // Whether each of count tracks is heard: not muted, and soloed when any track is. A track
  // without a row is heard unless a track is soloed.
  [[nodiscard]] std::vector<bool> Heard(std::size_t count) const;

 signals:
  // A solo or mute toggle changed: what the window plays is another choice now.
  void SoundChanged();

 private:
  struct Row {
    QWidget* row;
    QCheckBox* entry;
    QAbstractButton* solo;
    QAbstractButton* mute;
  };

  RollWidget& roll;
  QVBoxLayout* rowsLayout;
  std::vector<Row> rows;  // per track; each row's widget owns its entry and toggles
  QString filledFrom;     // the file the rows show
};

}  // namespace tonwrit
