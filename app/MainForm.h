#pragma once

#include "app/ErrorReport.h"
#include "loaders/LoadContext.h"
#include "loaders/LoadStats.h"
#include "loaders/Loaders.h"
#include "menu_source/Connection.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;

namespace quorelly {
class MenuTreeView;

// The main window: pick a menu type and a method, press Load, read the time
// and the count.
class TForm1 : public QWidget, private ResultSink {
    Q_OBJECT
public:
    explicit TForm1(const QString& dataSource = QString::fromLatin1(kDefaultDataSource), QWidget* parent = nullptr);
    ~TForm1() override;

    static const char* const MethodDescriptions[4];

    // For tests: where errors go, and which loaders the selections run.
    ErrorReport& Errors() { return errorReport_; }
    void SetLoaders(const LoaderTable& loaders) { loaders_ = loaders; }

    // Components, named as in the form.
    Connection connMenu;
    QComboBox* cbMenuType;
    QLabel* lblMenuType;
    QLabel* lblMethod;
    QComboBox* cbMethod;
    QPushButton* btnLoad;
    MenuTreeView* TreeViewMenu;
    QLabel* lblDesc;
    QLabel* lblTime;
    QLabel* lblCount;

    void btnLoadClick();
    void cbMethodChange();

private:
    void ShowResult(const std::string& time, const std::string& count) override;
    std::string TimeSeparator() const override { return timeSeparator_; }

    ErrorReport errorReport_;
    LoaderTable loaders_ = DefaultLoaders();
    LoadStats stats_;
    std::string timeSeparator_; // the user's, read at start
};

} // namespace quorelly
