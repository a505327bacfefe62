#include "MainForm.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // An optional first argument names the menu database.
    const QStringList arguments = QCoreApplication::arguments();
    quorelly::TForm1 Form1(arguments.size() > 1 ? arguments.at(1) : QStringLiteral("menu.mdb"));
    Form1.show();
    return application.exec();
}
