#include "cli/ErrorText.h"

#include <QString>

std::string MessageText(const std::string& what)
{
    // Judged on the decoded text, as the window does, so a final non-ASCII
    // letter counts as a letter.
    const QString text = QString::fromStdString(what);
    if (!text.isEmpty() && text.back().isLetterOrNumber())
        return what + '.';
    return what;
}
