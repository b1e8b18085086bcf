#pragma once
#include <QList>
#include <QLocale>
#include <QString>

class QWidget;

namespace orv
{
// The interface languages, in order of preference.
extern const QList<QLocale> supported_languages;

// The toolkit's code of the locale's language ("en", "fr", "de", "kr"); empty when it has none.
QString get_lang_value_for_locale(const QLocale& locale);

// The interface language: the code stored in the settings under `key` (taken as it is),
// else the system language when it is an interface language, else "en".
QString get_language_suffix(const QString& key);

// When the language in the settings ("lang") differs from `previous_language`, asks whether
// to go on or quit; quits the application through its windows' close (close_windows_and_quit)
// and returns true when the user chose to quit.
bool ask_for_application_restart_if_language_changed(QWidget* parent, const QString& previous_language);

// Kept for callers that redirect the settings on other systems; does nothing here.
void install_qsettings_global_redirect();
}
