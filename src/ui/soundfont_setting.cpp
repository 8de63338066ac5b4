/*
 * Stores the chosen SoundFont path under one settings key and reads it again for each lookup, so a
 * new choice counts from the next search.
 */
#include "ui/soundfont_setting.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "ui/resources.h"
#include "ui/ui_services.h"

namespace tonwrit {

namespace {

constexpr char kSoundFontKey[] = "Audio/SoundFont";

}  // namespace

QString ChosenSoundFont() {
  return ProfileSettings().value(QString::fromUtf8(kSoundFontKey)).toString();
}

void SetChosenSoundFont(const QString& path) {
  QSettings settings = ProfileSettings();
  if (path.isEmpty()) {
    // Removing the key makes the next read give an empty string.
    settings.remove(QString::fromUtf8(kSoundFontKey));
  } else {
    settings.setValue(QString::fromUtf8(kSoundFontKey), path);
  }
}

bool ChooseSoundFontFile(UiServices& services, QWidget* parent) {
  // Opens where the chosen file is, if there is one.
  const std::optional<QString> chosen = services.GetOpenFileName(
      parent, QStringLiteral("sf2"), QStringLiteral("SoundFont (*.sf2)"), ChosenSoundFont());
  if (!chosen) {
    return false;
  }
  // Absolute, so the stored path doesn't depend on the working directory of a later start.
  SetChosenSoundFont(QFileInfo(*chosen).absoluteFilePath());
  return true;
}

audio::SoundFontSearch FindDesktopSoundFont() {
  return audio::FindSoundFont(QFile::encodeName(ChosenSoundFont()).toStdString());
}

}  // namespace tonwrit
