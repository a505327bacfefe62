#include "ErrorReport.h"

#include "ErrorText.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace quorelly {

ErrorReport::ErrorReport(QWidget* owner)
    : show_([owner](const QString& title, const QString& text) { QMessageBox::critical(owner, title, text); })
{
}

void ErrorReport::Report(const std::exception& error) const
{
    show_(QCoreApplication::applicationName(), MessageText(QString::fromUtf8(error.what())));
}

} // namespace quorelly
