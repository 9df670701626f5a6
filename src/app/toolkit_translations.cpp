#include "app/toolkit_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "base/language.h"

namespace qm {

bool InstallToolkitTranslations() {
  // The toolkit speaks the window's language, whatever the desktop's
  // locale: the language is named, not taken from the environment. The
  // source texts are Japanese; English is the toolkit's own.
  static QTranslator* const translator = [] {
    const Language language = CurrentLanguage();
    const std::string code =
        language == kSourceTexts ? "ja" : LanguageCodes()[static_cast<std::size_t>(language.index)];
    if (code == "en") return static_cast<QTranslator*>(nullptr);
    auto* loaded = new QTranslator(QCoreApplication::instance());
    if (!loaded->load(QLocale(QString::fromStdString(code)), QStringLiteral("qtbase"),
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
