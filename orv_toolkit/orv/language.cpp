#include "orv/language.h"

#include <QMap>
#include <QSettings>

namespace orv
{
const QList<QLocale> supported_languages = {QLocale(QLocale::German), QLocale(QLocale::English)};

namespace
{
// Korean is "kr", not the ISO code "ko": stored settings and file names use it.
const QMap<QLocale::Language, QString> language_codes = {
    {QLocale::English, QStringLiteral("en")},
    {QLocale::French, QStringLiteral("fr")},
    {QLocale::German, QStringLiteral("de")},
    {QLocale::Korean, QStringLiteral("kr")},
};
}

QString get_lang_value_for_locale(const QLocale& locale)
{
  return language_codes.value(locale.language());
}

QString get_language_suffix(const QString& key)
{
  const QString stored = QSettings().value(key).toString();
  if (!stored.isEmpty())
    return stored;
  const QLocale::Language language = QLocale::system().language();
  if (language_codes.contains(language) && supported_languages.contains(QLocale(language)))
    return language_codes.value(language);
  return language_codes.value(QLocale::English);
}

void install_qsettings_global_redirect()
{
}
}
