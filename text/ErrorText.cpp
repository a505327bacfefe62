/*
 * Completes a message's punctuation; empty text and other endings pass through unchanged.
 */
#include "text/ErrorText.h"

namespace quorelly {

QString MessageText(const QString& text)
{
    if (!text.isEmpty() && text.back().isLetterOrNumber())
        return text + QLatin1Char('.');
    return text;
}

} // namespace quorelly
