#include "app/ErrorReport.h"

#include "text/ErrorText.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace quorelly {

namespace {

// The text is an error's own: a path, a value from the database. Shown as
// plain text, markup in it is just characters.
void ShowBox(QWidget* owner, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

ErrorReport::ErrorReport(QWidget* owner)
    : show_([owner](const QString& title, const QString& text) { ShowBox(owner, title, text); })
{
}

void ErrorReport::Report(const std::exception& error) const
{
    show_(QCoreApplication::applicationName(), MessageText(QString::fromUtf8(error.what())));
}

} // namespace quorelly
