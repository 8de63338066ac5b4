// A filter's ON/OFF state carries from run to run in the main dialog, in sight: the instrument
// dialog counts from it, the list marks an instrument left OFF, and "Reset filter states" starts
// every instrument as freshly loaded.
#include <QAction>
#include <QListWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mido_reader.h"
#include "playground_fixture.h"

namespace tonwrit::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Drums that stop at "night" and start again at "drum": one sentence ends them OFF.
constexpr char kEnsemble[] = R"({"instruments": [
  {"instrumentName": "Drums", "trackName": "Percussion", "channel": 9,
   "filter": "PLAY 0 OFF 'night' ON 'drum'"},
  {"instrumentName": "Bass", "trackName": "Low", "channel": 1}
]})";
constexpr char kText[] = "Drums sound here until night comes.";
constexpr char kOffMark[] = " (off since the last run)";

class FilterStateTest : public PlaygroundDlgTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    std::ofstream(Path("band.json").toStdString()) << kEnsemble;
    std::ofstream(Path("night.txt").toStdString()) << kText;
  }
  [[nodiscard]] QString Path(const char* name) const {
    return dir.filePath(QString::fromUtf8(name));
  }

  // The row of the instrument whose entry starts with the name.
  static int RowOf(const cPlayground& dialog, const std::string& name) {
    const std::vector<std::string> entries = Entries(dialog);
    for (std::size_t row = 0; row < entries.size(); ++row) {
      if (entries[row].rfind(name, 0) == 0) {
        return static_cast<int>(row);
      }
    }
    ADD_FAILURE() << "no entry " << name;
    return -1;
  }

  // What the instrument dialog of the instrument says under its filter.
  std::string CountShown(cPlayground& dialog, const std::string& name) {
    dialog.ListSetCurSel(RowOf(dialog, name));
    std::string shown;
    services.scripts.emplace_back([&shown](ModalDialog& instrumentDialog) {
      shown = Text(instrumentDialog, kIdcFilterStatus).toStdString();
      Click(instrumentDialog, kIdCancel);
    });
    Click(dialog, kIdcEdit);
    return shown;
  }

  // Generates, and counts the notes of the track named so in the file written.
  std::size_t GenerateNotes(cPlayground& dialog, const char* trackName) {
    Click(dialog, kIdcGenerate);
    EXPECT_EQ(Text(dialog, kIdcStatus), "Ready writing Midi file.");
    const nlohmann::json midi = ReadWithMido(Path("night.mid").toStdString());
    EXPECT_FALSE(midi.contains("error")) << midi.dump();
    for (const auto& track : midi["tracks"]) {
      if (track["name"] == trackName) {
        const std::vector<NoteEvent> events = NotesOf(track);
        return static_cast<std::size_t>(std::count_if(
            events.begin(), events.end(),
            [](const NoteEvent& e) { return e.type == "note_on" && e.velocity > 0; }));
      }
    }
    ADD_FAILURE() << "no track " << trackName;
    return 0;
  }

  static std::string CountText(std::size_t notes) {
    return notes == 1 ? "1 note in the first sentence"
                      : std::to_string(notes) + " notes in the first sentence";
  }

  QTemporaryDir dir;
};

TEST_F(FilterStateTest, TheCountAndTheMarkFollowTheStateTheNextRunStartsFrom) {
  Run([this](cPlayground& dialog) {
    dialog.LoadEnsembleFrom(Path("band.json"));
    dialog.ChooseText(Path("night.txt"));
    const std::string before = CountShown(dialog, "Drums");

    const std::size_t first = GenerateNotes(dialog, "Percussion");
    EXPECT_GT(first, 0U);
    EXPECT_EQ(before, CountText(first));
    // Bass plays more and leads now; only the drums were left OFF.
    EXPECT_THAT(Entries(dialog), ElementsAre("Bass", std::string("Drums") + kOffMark));

    // The count is what the next run plays, and the mark stays while the state does.
    const std::string after = CountShown(dialog, "Drums");
    EXPECT_EQ(after, CountText(0));
    EXPECT_EQ(GenerateNotes(dialog, "Percussion"), 0U);
    EXPECT_EQ(CountShown(dialog, "Drums"), after);
    EXPECT_THAT(Entries(dialog), ElementsAre("Bass", std::string("Drums") + kOffMark));
    EXPECT_EQ(CountShown(dialog, "Bass"), CountText(GenerateNotes(dialog, "Low")));

    // The list's context menu starts every instrument as freshly loaded: the first run again.
    const QList<QAction*> actions = List(dialog)->actions();
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions.front()->text(), "&Reset filter states");
    EXPECT_EQ(List(dialog)->contextMenuPolicy(), Qt::ActionsContextMenu);
    actions.front()->trigger();
    EXPECT_THAT(Entries(dialog), ElementsAre("Bass", "Drums"));
    EXPECT_EQ(CountShown(dialog, "Drums"), before);
    EXPECT_EQ(GenerateNotes(dialog, "Percussion"), first);
  });
  EXPECT_THAT(services.messages, IsEmpty());
}

// A run's marks are no change of the ensemble: a file keeps no filter state.
TEST_F(FilterStateTest, ResettingChangesNothingAFileKeeps) {
  Run([this](cPlayground& dialog) {
    dialog.LoadEnsembleFrom(Path("band.json"));
    dialog.ChooseText(Path("night.txt"));
    Click(dialog, kIdcGenerate);
    const bool changed = dialog.EnsembleChanged();
    List(dialog)->actions().front()->trigger();
    EXPECT_EQ(dialog.EnsembleChanged(), changed);
    EXPECT_EQ(dialog.isWindowModified(), changed);
  });
}

}  // namespace
}  // namespace tonwrit::test
