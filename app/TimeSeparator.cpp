#include "app/TimeSeparator.h"

namespace quorelly {

namespace {

// The literal text between the first hour field and the minute field that
// follows it; empty when another field or nothing comes between.
QString BetweenHoursAndMinutes(const QString& format)
{
    bool quoted = false;
    bool afterHours = false;
    QString literal;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            if (i + 1 < format.size() && format.at(i + 1) == QLatin1Char('\'')) {
                if (afterHours)
                    literal += c; // '' is a quote, inside quotes or not
                ++i;
            } else {
                quoted = !quoted;
            }
            continue;
        }
        if (quoted || !c.isLetter()) {
            if (afterHours)
                literal += c;
            continue;
        }
        const bool hours = c == QLatin1Char('h') || c == QLatin1Char('H');
        if (!afterHours) {
            afterHours = hours;
            continue;
        }
        if (hours && literal.isEmpty())
            continue; // the rest of "HH"
        return c == QLatin1Char('m') ? literal : QString();
    }
    return {};
}

} // namespace

QString TimeSeparator(const QLocale& locale)
{
    // The short format is the plainest; the long one is asked only when the
    // short one has no mark.
    for (const QLocale::FormatType type : {QLocale::ShortFormat, QLocale::LongFormat}) {
        const QString between = BetweenHoursAndMinutes(locale.timeFormat(type));
        if (between.size() == 1 && !between.at(0).isLetterOrNumber() && !between.at(0).isSpace())
            return between;
    }
    return QStringLiteral(":");
}

} // namespace quorelly
