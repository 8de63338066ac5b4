#include "ui/soundfont_setting.h"

#include <QFile>
#include <QSettings>

#include "ui/resources.h"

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
    settings.remove(QString::fromUtf8(kSoundFontKey));
  } else {
    settings.setValue(QString::fromUtf8(kSoundFontKey), path);
  }
}

audio::SoundFontSearch FindDesktopSoundFont() {
  return audio::FindSoundFont(QFile::encodeName(ChosenSoundFont()).toStdString());
}

}  // namespace tonwrit
