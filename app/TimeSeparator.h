#pragma once

#include <QLocale>
#include <QString>

namespace quorelly {

// The mark a locale puts between hours and minutes in its time format
// ("." for Finnish), or ":" when the format has no such single mark (words
// like "HH 'h' mm" or "H時mm分" are not separators).
QString TimeSeparator(const QLocale& locale);

} // namespace quorelly
