#include "app/ErrorReport.h"

#include "loaders/DetailedError.h"
#include "text/ErrorText.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace quorelly {

namespace {

// The text is an error's own: a path, a value from the database. Shown as
// plain text, markup in it is just characters.
void ShowBox(QWidget* owner, const QString& title, const QString& text, const QString& details)
{
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    if (!details.isEmpty())
        box.setDetailedText(details);
    box.exec();
}

} // namespace

ErrorReport::ErrorReport(QWidget* owner)
    : show_([owner](const QString& title, const QString& text, const QString& details) {
          ShowBox(owner, title, text, details);
      })
{
}

void ErrorReport::Report(const std::exception& error) const
{
    const auto* detailed = dynamic_cast<const DetailedError*>(&error);
    show_(QCoreApplication::applicationName(), MessageText(QString::fromUtf8(error.what())),
          detailed ? QString::fromStdString(detailed->Detail()) : QString());
}

} // namespace quorelly
