#include "app/toolkit_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace qm {

bool InstallToolkitTranslations() {
  // The window speaks Japanese whatever the desktop's locale, so the
  // language is named, not taken from the environment.
  static QTranslator* const translator = [] {
    auto* loaded = new QTranslator(QCoreApplication::instance());
    if (!loaded->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                      QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      delete loaded;
      return static_cast<QTranslator*>(nullptr);
    }
    QCoreApplication::installTranslator(loaded);
    return loaded;
  }();
  return translator != nullptr;
}

}  // namespace qm
