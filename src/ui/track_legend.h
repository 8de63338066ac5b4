// The Notes window's legend: one row per track of the roll's file, its name in the track's
// colour with a check box that shows or hides its notes in the roll, and its solo ("S") and mute
// ("M") toggles for what the window plays. Filled again for a reload of the same file, it keeps
// what was hidden, soloed and muted, by track name.
// A file of up to kMostRows tracks gets a row of controls per track; a larger one gets a list
// that draws the same rows, only those in view, so that no file's tracks hold the window: there
// the arrow keys move from track to track and from box to toggle, Space switches what has the
// focus, and S and M solo and mute the current track.
//   TrackLegend legend(roll);
//   legend.Fill(model, path);                     // after roll.SetModel(model, ...)
//   connect(&legend, &TrackLegend::SoundChanged, ...);  legend.Heard(tracks)[track]
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <QStackedWidget>
#include <QString>

class QAbstractButton;
class QCheckBox;
class QScrollArea;
class QTableView;
class QVBoxLayout;

namespace tonwrit {

class RollModel;
class RollWidget;

class TrackLegend final : public QStackedWidget {
  Q_OBJECT

 public:
  // Beyond this many tracks the legend is a list.
  static constexpr std::size_t kMostRows = 64;

  // Hides and shows the tracks of roll, which must outlive the legend.
  explicit TrackLegend(RollWidget& roll, QWidget* parent = nullptr);
  ~TrackLegend() override;

  // The rows of model's tracks, read from file: the roll shows model already.
  void Fill(std::shared_ptr<const RollModel> model, const QString& file);

  // The check box of a track, and its solo and mute toggles; null for a track without a row of
  // its own (every track of a file shown as a list).
  [[nodiscard]] QCheckBox* Entry(std::size_t track) const;
  [[nodiscard]] QAbstractButton* SoloButton(std::size_t track) const;
  [[nodiscard]] QAbstractButton* MuteButton(std::size_t track) const;
  // The list of a file of more than kMostRows tracks; null while the legend shows rows.
  [[nodiscard]] QTableView* List() const;
  // Whether each of count tracks is heard: not muted, and soloed when any track is. A track
  // past the legend's is heard unless a track is soloed.
  [[nodiscard]] std::vector<bool> Heard(std::size_t count) const;

 signals:
  // A solo or mute toggle changed: what the window plays is another choice now.
  void SoundChanged();

 private:
  class ListModel;
  class ListDelegate;

  // What the user chose for a track.
  enum class Toggle { kShown, kSolo, kMute };
  struct Choice {
    bool hidden = false;
    bool solo = false;
    bool mute = false;
    [[nodiscard]] bool On(Toggle toggle) const noexcept;
  };
  struct Row {
    QWidget* row;
    QCheckBox* entry;
    QAbstractButton* solo;
    QAbstractButton* mute;
  };

  // The name the legend gives a track of the model shown.
  [[nodiscard]] QString Name(std::size_t track) const;
  // The one way a choice changes: the roll, the controls that show it and the sound follow.
  void Set(std::size_t track, Toggle toggle, bool on);
  void MakeRows();

  RollWidget& roll;
  std::shared_ptr<const RollModel> model;  // the tracks shown
  std::vector<Choice> choices;             // per track of model
  std::size_t soloed = 0;                  // tracks with solo on
  QString filledFrom;                      // the file the rows show

  QScrollArea* rowsArea;
  QVBoxLayout* rowsLayout;
  std::vector<Row> rows;  // per track while rows show; each row's widget owns its controls
  QTableView* list;
  ListModel* listModel;  // owned by the legend, as Qt parents do
};

}  // namespace tonwrit
