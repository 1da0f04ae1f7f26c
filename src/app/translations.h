#pragma once

#include <QLocale>
#include <QString>

namespace qorvan {

// The catalogue of the learner's texts: the first of `languages`' UI languages
// that has one (":/i18n/qorvan_<language>.qm"), else the English one, whose
// only entries are the English forms of counted texts ("1 attempt", "3
// attempts"): English is the texts' own language. Installed for the whole
// application in place of the one installed before; the default locale, and
// with it how numbers and dates are written, stays as it is. Returns the
// catalogue's file, empty when none could be loaded (the texts then show as
// written, one line says so).
QString installTranslations(const QLocale &languages = QLocale::system());

} // namespace qorvan
