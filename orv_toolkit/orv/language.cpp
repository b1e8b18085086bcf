/*
 * Chooses the interface language code: a code stored in QSettings wins, else the system language
 * when it both has a code and is in supported_languages, else English. The restart prompt compares
 * that choice with the language the caller started with, and on a quit answer closes the
 * application through close_windows_and_quit.
 */
#include "orv/language.h"

#include "orv/message_box.h"
#include "orv/quit_signals.h"

#include <QCoreApplication>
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
  // Both checks are needed: French has a code but is not in supported_languages, so a French
  // system falls back to "en".
  if (language_codes.contains(language) && supported_languages.contains(QLocale(language)))
    return language_codes.value(language);
  return language_codes.value(QLocale::English);
}

bool ask_for_application_restart_if_language_changed(QWidget* parent, const QString& previous_language)
{
  if (get_language_suffix(QStringLiteral("lang")) == previous_language)
    return false;
  const auto answer = message_box::question(
      parent, QObject::tr("Application language changed"),
      QObject::tr("The application language has been changed.\nThe application needs to be restarted to use the new language."),
      QObject::tr("Continue working"), QObject::tr("Quit now"), QMessageBox::Yes);
  // The Yes button carries "Continue working" and is the default, so any answer but No, including
  // the Cancel that run returns for a box left without a click, keeps the application running.
  if (answer != QMessageBox::No)
    return false;
  close_windows_and_quit();
  return true;
}

void install_qsettings_global_redirect()
{
}
}
