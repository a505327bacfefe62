#include "ErrorText.h"
#include "MainForm.h"
#include "MenuLayout.h"
#include "support/PgTestServer.h"
#include "support/TestDb.h"
#include "MenuTreeModel.h"
#include "MenuTreeView.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace quorelly {

namespace {

struct Shown {
    QString title;
    QString text;
};

// A form whose error report records instead of opening a modal box.
struct FormFixture {
    explicit FormFixture(const std::string& path) : form(QString::fromStdString(path))
    {
        form.Errors().SetShow([this](const QString& title, const QString& text) { shown.push_back({title, text}); });
    }
    void Click() { QTest::mouseClick(form.btnLoad, Qt::LeftButton); }
    TForm1 form;
    std::vector<Shown> shown;
};

TEST(FormTest, ControlsStandWhereTheFormPutsThem)
{
    TForm1 form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Quorelly"));
    EXPECT_EQ(form.size(), QSize(317, 419));
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);

    struct Expect {
        QWidget* widget;
        QRect geometry;
    };
    const Expect expected[] = {
        {form.cbMenuType, {68, 10, 99, 21}}, {form.cbMethod, {222, 10, 45, 21}}, {form.btnLoad, {10, 38, 47, 21}},
        {form.lblTime, {176, 44, 129, 13}}, {form.TreeViewMenu, {8, 64, 301, 309}}, {form.lblDesc, {6, 382, 305, 30}},
        {form.lblMenuType, {10, 14, 53, 13}}, {form.lblMethod, {180, 14, 39, 13}},
    };
    for (const Expect& e : expected)
        EXPECT_EQ(e.widget->geometry(), e.geometry) << e.widget->metaObject()->className();
    EXPECT_EQ(form.lblCount->pos(), QPoint(66, 44));

    EXPECT_EQ(form.lblMenuType->text(), QStringLiteral("Menu type:"));
    EXPECT_EQ(form.lblMethod->text(), QStringLiteral("Method:"));
    EXPECT_EQ(form.btnLoad->text(), QStringLiteral("Load"));
    EXPECT_EQ(form.lblDesc->text(), QStringLiteral("Create query when adding new child node"));
    EXPECT_TRUE(form.lblTime->text().isEmpty());
    EXPECT_TRUE(form.lblCount->text().isEmpty());
    EXPECT_EQ(form.cbMenuType->count(), 2);
    EXPECT_EQ(form.cbMenuType->currentText(), QStringLiteral("simple"));
    EXPECT_EQ(form.cbMethod->count(), 4);
    EXPECT_EQ(form.cbMethod->currentText(), QStringLiteral("1"));
    EXPECT_FALSE(form.cbMenuType->isEditable());
    EXPECT_TRUE(form.lblTime->alignment() & Qt::AlignRight);
    EXPECT_TRUE(form.lblDesc->wordWrap());
    EXPECT_EQ(form.lblDesc->palette().color(QPalette::WindowText), QColor(Qt::blue));
    EXPECT_EQ(form.TreeViewMenu->indentation(), 19);
    EXPECT_TRUE(form.TreeViewMenu->rootIsDecorated());
    EXPECT_TRUE(form.TreeViewMenu->uniformRowHeights());
    EXPECT_FALSE(form.TreeViewMenu->isSortingEnabled());

    // Tab order: menu type, method, Load, tree.
    const auto nextTabStop = [](QWidget* w) {
        do
            w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus));
        return w;
    };
    EXPECT_EQ(nextTabStop(form.cbMenuType), form.cbMethod);
    EXPECT_EQ(nextTabStop(form.cbMethod), form.btnLoad);
    EXPECT_EQ(nextTabStop(form.btnLoad), form.TreeViewMenu);
    EXPECT_EQ(nextTabStop(form.TreeViewMenu), form.cbMenuType);

    // Every text fits its control in the form's font.
    const QFontMetrics metrics(form.font());
    EXPECT_LE(metrics.horizontalAdvance(form.lblMenuType->text()), 53);
    EXPECT_LE(metrics.horizontalAdvance(form.lblMethod->text()), 39);
    EXPECT_LE(metrics.horizontalAdvance(QStringLiteral("00:00:00.000")), 129);
    EXPECT_LE(metrics.height(), 13 + 2);
    for (const char* description : TForm1::MethodDescriptions)
        EXPECT_LE(metrics.boundingRect(QRect(0, 0, 305, 1000), Qt::TextWordWrap, QString::fromUtf8(description)).height(),
                  30)
            << description;
}

TEST(FormTest, PickingAMethodChangesTheDescriptionAndNothingElse)
{
    FormFixture f("unused.mdb");
    f.form.lblTime->setText(QStringLiteral("kept"));
    for (int i : {2, 3, 1, 0}) {
        f.form.cbMethod->setCurrentIndex(i);
        EXPECT_EQ(f.form.lblDesc->text(), QString::fromUtf8(TForm1::MethodDescriptions[i]));
    }
    f.form.cbMethod->setCurrentIndex(3);
    f.form.cbMenuType->setCurrentIndex(1);
    EXPECT_EQ(f.form.lblDesc->text(), QString::fromUtf8(TForm1::MethodDescriptions[3]));
    EXPECT_EQ(f.form.lblTime->text(), QStringLiteral("kept"));
    EXPECT_TRUE(f.shown.empty());
}

// What a recording loader was asked to do, and what the window showed then.
struct Call {
    int method;
    const MenuLayout* layout;
    QString time;
    QString count;
    bool busy;
};

TEST(FormTest, EverySelectionReachesItsLoaderAndLayoutWithTheLabelsReset)
{
    FormFixture f("unused.mdb");
    std::vector<Call> calls;
    const auto record = [&](int method) {
        return [&calls, &f, method](LoadContext&, const MenuLayout& layout) {
            calls.push_back({method, &layout, f.form.lblTime->text(), f.form.lblCount->text(),
                             QApplication::overrideCursor() != nullptr});
        };
    };
    f.form.SetLoaders(LoaderTable{{record(1), record(2), record(3), record(4)}});
    for (int type = 0; type < 2; ++type)
        for (int method = 0; method < 4; ++method) {
            f.form.cbMenuType->setCurrentIndex(type);
            f.form.cbMethod->setCurrentIndex(method);
            f.form.lblTime->setText(QStringLiteral("stale"));
            f.form.lblCount->setText(QStringLiteral("stale"));
            f.Click();
        }
    ASSERT_EQ(calls.size(), 8u);
    for (int selection = 0; selection < 8; ++selection) {
        const Call& call = calls[static_cast<size_t>(selection)];
        EXPECT_EQ(call.method, selection % 4 + 1) << selection;
        EXPECT_EQ(call.layout, selection < 4 ? &SimpleLayout : &ComplexLayout) << selection;
        EXPECT_EQ(call.time, QStringLiteral("00:00:00.000"));
        EXPECT_TRUE(call.count.isEmpty());
        EXPECT_TRUE(call.busy);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The window reads a file or a server alike.
class FormSources : public testing::TestWithParam<Backend> {};

TEST_P(FormSources, LoadShowsTheMenuTheTimeAndTheCount)
{
    TestDb db({{1, 0, "File"}, {2, 0, "Edit"}, {3, 1, "Open"}, {4, 3, "Recent"}, {5, 2, "Undo"}}, GetParam());
    FormFixture f(db.Path());
    f.form.show();
    for (int method = 0; method < 4; ++method) {
        f.form.cbMenuType->setCurrentIndex(1);
        f.form.cbMethod->setCurrentIndex(method);
        f.Click();
        ASSERT_TRUE(f.shown.empty()) << f.shown[0].text.toStdString();
        EXPECT_EQ(f.form.lblCount->text(), QStringLiteral("5 menu items added."));
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{2,3}$"))
                        .match(f.form.lblTime->text())
                        .hasMatch())
            << f.form.lblTime->text().toStdString();
        MenuTreeModel& model = f.form.TreeViewMenu->Model();
        ASSERT_EQ(model.rowCount(), 2);
        const QModelIndex file = model.index(0, 0);
        EXPECT_EQ(file.data().toString(), QStringLiteral("File"));
        EXPECT_TRUE(f.form.TreeViewMenu->isExpanded(file));
        EXPECT_TRUE(f.form.TreeViewMenu->isExpanded(model.index(0, 0, file)));
        EXPECT_FALSE(f.form.TreeViewMenu->isExpanded(model.index(1, 0)));
        EXPECT_EQ(f.form.lblCount->width(), f.form.lblCount->sizeHint().width());
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, FormSources, testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const testing::TestParamInfo<Backend>& p) { return std::string(BackendName(p.param)); });

TEST(FormTest, PostgreSQLErrorsReachTheReportWithoutThePassword)
{
    const PgTestServer& server = PgTestServer::Shared();
    FormFixture f(server.TcpUri("menu_reader", kUriSecret));
    f.Click();
    ASSERT_EQ(f.shown.size(), 1u);
    const std::string text = f.shown[0].text.toStdString();
    EXPECT_NE(text.find("password authentication failed for user \"menu_reader\""), std::string::npos) << text;
    EXPECT_NE(text.find("host=127.0.0.1"), std::string::npos) << text;
    EXPECT_EQ(text.find(kUriSecret), std::string::npos) << text;
    EXPECT_EQ(f.form.lblTime->text(), QStringLiteral("00:00:00.000"));
}

TEST(FormTest, ErrorsReachTheReportAndTheWindowStaysUsable)
{
    TestDb db({{1, 0, "File"}});
    FormFixture f(db.Path());
    f.Click();
    ASSERT_TRUE(f.shown.empty());
    f.form.connMenu.Close();
    f.form.connMenu.SetDataSource((db.Dir() / "missing.mdb").string());
    f.Click();
    ASSERT_EQ(f.shown.size(), 1u);
    EXPECT_EQ(f.shown[0].title, QCoreApplication::applicationName());
    EXPECT_TRUE(f.shown[0].text.contains(QStringLiteral("missing.mdb"))) << f.shown[0].text.toStdString();
    EXPECT_EQ(f.form.lblTime->text(), QStringLiteral("00:00:00.000"));
    EXPECT_TRUE(f.form.lblCount->text().isEmpty());
    EXPECT_EQ(f.form.TreeViewMenu->Model().rowCount(), 1); // failed before the tree was cleared
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Fixed again: the next load works.
    f.form.connMenu.SetDataSource(db.Path());
    f.Click();
    EXPECT_EQ(f.shown.size(), 1u);
    EXPECT_EQ(f.form.lblCount->text(), QStringLiteral("1 menu items added."));
}

TEST(FormTest, MessageGetsAFullStopOnlyAfterALetterOrDigit)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Invalid index", "Invalid index."},
        {"Field 'NAME' not found", "Field 'NAME' not found."},
        {"Value 7", "Value 7."},
        {"Ends with a stop.", "Ends with a stop."},
        {"Quoted 'x'", "Quoted 'x'"},
        {"Umlaut \xc3\xa4", "Umlaut \xc3\xa4."},
        {"", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(MessageText(QString::fromUtf8(text)), QString::fromUtf8(expected)) << text;
}

} // namespace

} // namespace quorelly
