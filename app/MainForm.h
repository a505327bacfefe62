#pragma once

#include "app/ErrorReport.h"
#include "loaders/LoadContext.h"
#include "loaders/LoadStats.h"
#include "loaders/Loaders.h"
#include "menu_source/Connection.h"
#include "menu_source/UserLayout.h"

#include <QWidget>

#include <functional>
#include <vector>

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

    // Asks for a file to open: the chosen path, or empty when cancelled. A
    // modal file dialog unless replaced, so tests never block on one.
    using FileDialog = std::function<QString(QWidget* parent, const QString& caption, const QString& folder,
                                             const QString& filters)>;
    void SetFileDialog(FileDialog dialog) { fileDialog_ = std::move(dialog); }

    // Asks for a database file when the data source is a file that is not
    // there; a chosen file becomes the data source, cancelling changes
    // nothing. The folder of the last file chosen is remembered.
    void AskForDatabaseIfMissing();
    // The next load reads this database; the menu type list offers the
    // tables of the user's own kept for it.
    void UseDatabase(const QString& dataSource);

    // A table of the user's own: listed after "simple" and "complex", named
    // after the table, and selected. Kept in the user's settings for this
    // database once a load through it succeeds.
    void UseUserLayout(const UserLayoutNames& names);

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

protected:
    // A database file dropped onto the window becomes the data source.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void ShowResult(const std::string& time, const std::string& count) override;
    std::string TimeSeparator() const override { return timeSeparator_; }
    // The user's tables after the built-in entries: the one given at start,
    // then those kept for the database.
    void ListUserLayouts();
    void AddUserLayoutEntry(const UserLayoutNames& names);

    ErrorReport errorReport_;
    FileDialog fileDialog_;
    LoaderTable loaders_ = DefaultLoaders();
    LoadStats stats_;
    std::string timeSeparator_; // the user's, read at start
    std::vector<UserLayoutNames> userLayouts_; // entry 2 of cbMenuType onwards
    std::vector<UserLayoutNames> given_;       // at start, whatever the database
};

} // namespace quorelly
