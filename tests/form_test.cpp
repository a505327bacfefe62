#include "app/MainForm.h"
#include "app/TimeSeparator.h"
#include "app/UserLayoutSettings.h"
#include "menu_source/Connection.h"
#include "menu_source/MenuLayout.h"
#include "tests/support/FaultProxy.h"
#include "tests/support/FaultyFiles.h"
#include "tests/support/PgTestServer.h"
#include "tests/support/ServerTestBackend.h"
#include "tests/support/StallMessage.h"
#include "tests/support/StalledBackend.h"
#include "tests/support/TestDb.h"
#include "text/ErrorText.h"
#include "tree_store/TreeDump.h"
#include "treeview/DisplayText.h"
#include "treeview/MenuTreeModel.h"
#include "treeview/MenuTreeView.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace quorelly {

namespace {

struct Shown {
    QString title;
    QString text;
    QString details;
};

// The labels' time texts use the separator of the locale the tests run in.
QString ResetTime()
{
    const QString sep = TimeSeparator(QLocale::system());
    return QStringLiteral("00") + sep + QStringLiteral("00") + sep + QStringLiteral("00.000");
}

bool IsElapsedTime(const QString& text, const QString& separator)
{
    const QString sep = QRegularExpression::escape(separator);
    return QRegularExpression(QStringLiteral("^\\d\\d%1\\d\\d%1\\d\\d\\.\\d{2,3}$").arg(sep)).match(text).hasMatch();
}

// A form whose error report records instead of opening a modal box.
struct FormFixture {
    explicit FormFixture(const std::string& path) : form(QString::fromStdString(path))
    {
        form.Errors().SetShow([this](const QString& title, const QString& text, const QString& details) {
            shown.push_back({title, text, details});
        });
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
        EXPECT_EQ(call.time, ResetTime());
        EXPECT_TRUE(call.count.isEmpty());
        EXPECT_TRUE(call.busy);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(FormTest, TheFocusedLoadButtonClicksOnReturnEnterAndSpace)
{
    FormFixture f("unused.mdb");
    int loads = 0;
    const Loader count = [&loads](LoadContext&, const MenuLayout&) { ++loads; };
    f.form.SetLoaders(LoaderTable{{count, count, count, count}});
    f.form.show();
    QApplication::setActiveWindow(&f.form);
    f.form.btnLoad->setFocus();
    ASSERT_TRUE(f.form.btnLoad->hasFocus());
    const Qt::Key keys[] = {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space};
    for (const Qt::Key key : keys) {
        loads = 0;
        QTest::keyClick(f.form.btnLoad, key);
        EXPECT_EQ(loads, 1) << key;
    }
    // Elsewhere Return does not load.
    f.form.cbMethod->setFocus();
    loads = 0;
    QTest::keyClick(f.form.cbMethod, Qt::Key_Return);
    EXPECT_EQ(loads, 0);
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
        EXPECT_TRUE(IsElapsedTime(f.form.lblTime->text(), TimeSeparator(QLocale::system())))
            << f.form.lblTime->text().toStdString();
        // The tooltip tells the same time in milliseconds, cut as the label's.
        const QString tip = f.form.lblTime->toolTip();
        const QRegularExpressionMatch ms = QRegularExpression(QStringLiteral("^(\\d+(\\.\\d+)?) ms$")).match(tip);
        ASSERT_TRUE(ms.hasMatch()) << tip.toStdString();
        const QRegularExpressionMatch label =
            QRegularExpression(QStringLiteral("^(\\d\\d)\\D(\\d\\d)\\D(\\d\\d)\\.(\\d+)$")).match(f.form.lblTime->text());
        const double labelMs = ((label.captured(1).toDouble() * 60 + label.captured(2).toDouble()) * 60
                                + label.captured(3).toDouble())
                                   * 1000
                               + label.captured(4).toDouble();
        EXPECT_GE(ms.captured(1).toDouble(), labelMs) << tip.toStdString();
        EXPECT_LT(ms.captured(1).toDouble(), labelMs + 1) << tip.toStdString();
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

TEST(FormTest, TimeSeparatorIsTheLocalesMarkBetweenHoursAndMinutes)
{
    const std::pair<const char*, const char*> cases[] = {
        {"fi_FI", "."}, {"da_DK", "."}, {"en_US", ":"}, {"de_DE", ":"},
        {"fr_CA", ":"}, // "HH 'h' mm": a word, not a mark
        {"C", ":"},
    };
    for (const auto& [name, separator] : cases)
        EXPECT_EQ(TimeSeparator(QLocale(QString::fromLatin1(name))), QString::fromLatin1(separator)) << name;
}

// The window takes the separator from the locale the process starts in, so
// each locale runs in a child: this program again, running only the check
// below with the separator it must see.
constexpr char kChildSeparator[] = "QUORELLY_TEST_EXPECTED_TIME_SEPARATOR";

TEST(FormTimeLabelChild, ShowsTheExpectedSeparator)
{
    const QString separator = qEnvironmentVariable(kChildSeparator);
    if (separator.isEmpty())
        GTEST_SKIP() << "runs as a child of FormTest.TimeLabelUsesTheSeparatorOfTheSystemLocale";
    TestDb db({{1, 0, "File"}});
    FormFixture f(db.Path());
    QString resetTime;
    QString resetTip = QStringLiteral("unset");
    const Loader record = [&](LoadContext&, const MenuLayout&) {
        resetTime = f.form.lblTime->text();
        resetTip = f.form.lblTime->toolTip();
    };
    f.form.lblTime->setToolTip(QStringLiteral("12 ms"));
    f.form.SetLoaders(LoaderTable{{record, record, record, record}});
    f.Click();
    EXPECT_EQ(resetTip, QString());
    EXPECT_EQ(resetTime, QStringLiteral("00") + separator + QStringLiteral("00") + separator + QStringLiteral("00.000"));

    f.form.SetLoaders(DefaultLoaders());
    f.Click();
    ASSERT_TRUE(f.shown.empty());
    EXPECT_TRUE(IsElapsedTime(f.form.lblTime->text(), separator)) << f.form.lblTime->text().toStdString();
}

TEST(FormTest, TimeLabelUsesTheSeparatorOfTheSystemLocale)
{
    struct Case {
        const char* lcTime;
        const char* separator;
    };
    // LC_TIME decides even where the language says otherwise.
    const Case cases[] = {{"fi_FI.UTF-8", "."}, {"en_GB.UTF-8", ":"}, {"C", ":"}};
    for (const Case& c : cases) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("LC_ALL"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("LC_TIME"), QString::fromLatin1(c.lcTime));
        env.insert(QString::fromLatin1(kChildSeparator), QString::fromLatin1(c.separator));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=FormTimeLabelChild.*"), QStringLiteral("--gtest_brief=0")});
        ASSERT_TRUE(child.waitForFinished(60000)) << c.lcTime;
        const QString output = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << c.lcTime << "\n" << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << c.lcTime << "\n" << output.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, FormSources, testing::ValuesIn(AllBackends()), BackendTestName());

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
    EXPECT_EQ(f.form.lblTime->text(), ResetTime());
}

TEST(FormTest, PostgreSQLServerThatStopsAnsweringEndsTheLoadWithAReport)
{
    StalledBackend backend;
    FormFixture f(backend.Uri("stall_timeout=1"));
    int pid = 0;
    std::thread stopper([&] { pid = backend.Stop(); });
    const auto start = std::chrono::steady_clock::now();
    f.Click();
    const auto took = std::chrono::steady_clock::now() - start;
    stopper.join();
    ASSERT_NE(pid, 0);
    ASSERT_EQ(f.shown.size(), 1u);
    EXPECT_TRUE(IsStallError(f.shown[0].text.toStdString(), PgTestServer::Shared().dir));
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_EQ(f.form.lblTime->text(), ResetTime());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // The next load has a connection of its own.
    f.Click();
    EXPECT_EQ(f.shown.size(), 1u);
    EXPECT_EQ(f.form.lblCount->text(), QStringLiteral("3 menu items added."));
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
    EXPECT_EQ(f.form.lblTime->text(), ResetTime());
    EXPECT_TRUE(f.form.lblCount->text().isEmpty());
    EXPECT_EQ(f.form.TreeViewMenu->Model().rowCount(), 1); // failed before the tree was cleared
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Fixed again: the next load works.
    f.form.connMenu.SetDataSource(db.Path());
    f.Click();
    EXPECT_EQ(f.shown.size(), 1u);
    EXPECT_EQ(f.form.lblCount->text(), QStringLiteral("1 menu items added."));
}

// The report's own box, closed by a timer once it is up: its text is plain,
// whatever markup the error's text holds.
TEST(FormTest, TheErrorBoxShowsMarkupAsPlainText)
{
    struct Case {
        const char* name;
        std::string source; // the database the form is given
        QString expected;
    };
    TestDb textIds(std::string("CREATE TABLE MENU (MENU_ID, PARENT_MENU_ID, NAME, SEQNO);"
                               "INSERT INTO MENU VALUES ('<b>12</b>', 0, 'A', 1);"));
    const Case cases[] = {
        {"missing file", "menus/<b>x</b>.mdb",
         QStringLiteral("Could not find file '%1/menus/<b>x</b>.mdb'").arg(QDir::currentPath())},
        {"text id", textIds.Path(), QStringLiteral("'<b>12</b>' is not a valid integer value for field 'MENU_ID'")},
    };
    for (const Case& c : cases) {
        TForm1 form(QString::fromStdString(c.source));
        form.show();
        struct Seen {
            bool box = false;
            Qt::TextFormat format = Qt::AutoText;
            Qt::TextFormat labelFormat = Qt::AutoText;
            QString text;
            QString title;
            QMessageBox::Icon icon = QMessageBox::NoIcon;
        } seen;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            seen.box = true;
            seen.format = box->textFormat();
            seen.text = box->text();
            seen.title = box->windowTitle();
            seen.icon = box->icon();
            if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
                seen.labelFormat = label->textFormat();
            box->done(QMessageBox::Ok);
        });
        closer.start(10);
        QTest::mouseClick(form.btnLoad, Qt::LeftButton);
        closer.stop();
        ASSERT_TRUE(seen.box) << c.name;
        EXPECT_EQ(seen.format, Qt::PlainText) << c.name;
        EXPECT_EQ(seen.labelFormat, Qt::PlainText) << c.name;
        EXPECT_EQ(seen.text, c.expected) << c.name << ": " << seen.text.toStdString();
        EXPECT_EQ(seen.title, QCoreApplication::applicationName()) << c.name;
        EXPECT_EQ(seen.icon, QMessageBox::Critical) << c.name;
    }
}

std::string Repeat(std::string_view piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Texts of every size and kind, each the first item of a small menu loaded
// in the window: the store keeps the text whole, the dump escapes it into
// one line of valid UTF-8, the row shows one cut line at the usual height.
TEST(FormTest, AnyTextLoadsWholeDumpsAsOneLineAndShowsAsOneShortRow)
{
    const QString ellipsis(QChar(u'\u2026'));
    const QString grin = QString::fromUcs4(U"\U0001F600");
    struct Case {
        const char* name;
        std::string text;
        std::string dumped;
        QString shown;
    };
    const Case cases[] = {
        {"plain", "File", "File", QStringLiteral("File")},
        {"100,000 characters", std::string(100000, 'x'), std::string(100000, 'x'),
         QString(kDisplayChars, QLatin1Char('x')) + ellipsis},
        {"just short enough", std::string(kDisplayChars, 'x'), std::string(kDisplayChars, 'x'),
         QString(kDisplayChars, QLatin1Char('x'))},
        {"one too long", std::string(kDisplayChars + 1, 'x'), std::string(kDisplayChars + 1, 'x'),
         QString(kDisplayChars, QLatin1Char('x')) + ellipsis},
        {"two-byte characters", Repeat("\xC3\xA4", 5000), Repeat("\xC3\xA4", 5000),
         QStringLiteral("\u00E4").repeated(kDisplayChars) + ellipsis},
        {"four-byte characters", Repeat("\xF0\x9F\x98\x80", 5000), Repeat("\xF0\x9F\x98\x80", 5000),
         grin.repeated(kDisplayChars) + ellipsis},
        {"line breaks and controls", "a\tb\nc\r\nd\x01" "e\x1b" "f\x7fg\\h\v\f", "a\\tb\\nc\\r\\nd\\x01e\\x1bf\\x7fg\\\\h\\x0b\\x0c",
         QStringLiteral("a b\u21B5c\u21B5\u21B5d\uFFFDe\uFFFDf\uFFFDg\\h\u21B5\u21B5")},
        {"NUL", std::string("a\0b\0", 4), "a\\x00b\\x00", QStringLiteral("a\uFFFDb\uFFFD")},
        {"C1 controls and separators", "a\xC2\x85" "b\xE2\x80\xA8" "c\xE2\x80\xA9" "d\xC2\x9B" "e",
         "a\\u{0085}b\\u{2028}c\\u{2029}d\\u{009B}e", QStringLiteral("a\u21B5b\u21B5c\u21B5d\uFFFDe")},
        {"right-to-left marks", "\xE2\x80\x8F\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\xE2\x80\xAE" "abc\xE2\x80\xAC",
         "\xE2\x80\x8F\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\xE2\x80\xAE" "abc\xE2\x80\xAC",
         QStringLiteral("\u200F\u05E9\u05DC\u05D5\u05DD\u202Eabc\u202C")},
        {"invalid UTF-8", "a\xFF" "b\xE2\x82" "c\xC0\xAF" "d\xED\xA0\x80" "e\xF0\x9F\x98",
         "a\xEF\xBF\xBD" "b" + Repeat("\xEF\xBF\xBD", 2) + "c" + Repeat("\xEF\xBF\xBD", 2) + "d"
             + Repeat("\xEF\xBF\xBD", 3) + "e" + Repeat("\xEF\xBF\xBD", 3),
         QStringLiteral("a\uFFFDb\uFFFD\uFFFDc\uFFFD\uFFFDd\uFFFD\uFFFD\uFFFDe\uFFFD\uFFFD\uFFFD")},
        {"markup", "<b>x</b>", "<b>x</b>", QStringLiteral("<b>x</b>")},
    };

    const auto load = [](TForm1& form) {
        QTest::mouseClick(form.btnLoad, Qt::LeftButton);
        return form.TreeViewMenu->Model().index(0, 0);
    };
    int plainHeight = 0;
    {
        TestDb db({{1, 0, "A"}, {2, 0, "B"}, {3, 1, "child"}});
        FormFixture f(db.Path());
        f.form.show();
        plainHeight = f.form.TreeViewMenu->visualRect(load(f.form)).height();
        ASSERT_GT(plainHeight, 0);
    }
    for (const Case& c : cases) {
        TestDb db({{1, 0, c.text}, {2, 0, "B"}, {3, 1, "child"}});
        FormFixture f(db.Path());
        f.form.show();
        const QModelIndex first = load(f.form);
        ASSERT_TRUE(f.shown.empty()) << c.name << ": " << f.shown[0].text.toStdString();
        MenuTreeView& view = *f.form.TreeViewMenu;
        EXPECT_EQ(view.Items().GetFirstNode()->Text(), c.text) << c.name;
        EXPECT_EQ(DumpTree(view.Items()), "0\t1\t0\t" + c.dumped + "\n1\t3\t1\tchild\n0\t2\t0\tB\n") << c.name;
        EXPECT_EQ(first.data().toString(), c.shown) << c.name;
        EXPECT_FALSE(first.data(Qt::ToolTipRole).isValid()) << c.name;
        EXPECT_EQ(view.visualRect(first).height(), plainHeight) << c.name;
        EXPECT_EQ(view.sizeHintForRow(0), plainHeight) << c.name;
        EXPECT_EQ(view.visualRect(view.Model().index(1, 0)).height(), plainHeight) << c.name;
    }
}

// An id the column cannot hold, read by every method, live and from rows
// kept for later: the error names the value, or its type where its text would
// not say what it is.
TEST(FormTest, AnIdOfTheWrongTypeNamesTheTypeInTheError)
{
    struct Case {
        const char* name;
        const char* values; // the second row of the menu, under item 1
        const char* message;
        int firstMethod = 1; // method 1 asks for children by parent id, so never reads a BLOB one
    };
    const Case cases[] = {
        {"BLOB id", "(X'3132', 1, 'B', 1)", "a BLOB is not a valid integer value for field 'MENU_ID'"},
        {"empty BLOB id", "(X'', 1, 'B', 1)", "a BLOB is not a valid integer value for field 'MENU_ID'"},
        {"BLOB parent id", "(2, X'31', 'B', 1)",
         "a BLOB is not a valid integer value for field 'PARENT_MENU_ID' (row with MENU_ID 2)", 2},
        {"real id", "(2.5, 1, 'B', 1)", "a real number 2.5 is not a valid integer value for field 'MENU_ID'"},
        {"negative real id", "(-0.125, 1, 'B', 1)",
         "a real number -0.125 is not a valid integer value for field 'MENU_ID'"},
        {"whole real out of range", "(3e9, 1, 'B', 1)",
         "Value 3000000000 of field 'MENU_ID' is out of range for a 32-bit integer."},
        {"huge real", "(-1e300, 1, 'B', 1)", "Value -1e+300 of field 'MENU_ID' is out of range for a 32-bit integer."},
        {"text id", "('abc', 1, 'B', 1)", "'abc' is not a valid integer value for field 'MENU_ID'"},
    };
    for (const Case& c : cases) {
        TestDb db("CREATE TABLE MENU (MENU_ID, PARENT_MENU_ID, NAME, SEQNO);"
                  "INSERT INTO MENU VALUES (1, 0, 'A', 1), " + std::string(c.values) + ";");
        FormFixture f(db.Path());
        for (int method = c.firstMethod - 1; method < 4; ++method) {
            f.shown.clear();
            f.form.cbMethod->setCurrentIndex(method);
            f.Click();
            ASSERT_EQ(f.shown.size(), 1u) << c.name << " method " << method + 1;
            EXPECT_EQ(f.shown[0].text.toStdString(), c.message) << c.name << " method " << method + 1;
        }
    }

    // A whole real is an id like any other.
    TestDb db("CREATE TABLE MENU (MENU_ID, PARENT_MENU_ID, NAME, SEQNO);"
              "INSERT INTO MENU VALUES (1.0, 0, 'A', 1), (2.0, 1.0, 'B', 1);");
    FormFixture f(db.Path());
    f.Click();
    EXPECT_TRUE(f.shown.empty());
    EXPECT_EQ(DumpTree(f.form.TreeViewMenu->Items()), "0\t1\t0\tA\n1\t2\t1\tB\n");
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

// Run in a folder of its own, so relative paths have a known base.
class InFolder {
public:
    InFolder() : previous_(QDir::currentPath()) { QDir::setCurrent(QString::fromStdString(dir_.Dir())); }
    ~InFolder() { QDir::setCurrent(previous_); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;
    // The folder as the process sees it (the temporary folder may be reached
    // through a link).
    QString Here() const { return QDir::currentPath(); }

private:
    TempDir dir_;
    QString previous_;
};

TEST(FormTest, AMissingFileIsNamedByTheWholePathLookedFor)
{
    const InFolder folder;
    const QString here = folder.Here();
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("menu.mdb"), here + QStringLiteral("/menu.mdb")},
        {QStringLiteral("./sub/./x.mdb"), here + QStringLiteral("/sub/x.mdb")},
        {QStringLiteral("../x.mdb"), here + QStringLiteral("/../x.mdb")},
        {here + QStringLiteral("/y.mdb"), here + QStringLiteral("/y.mdb")},
    };
    for (const auto& [source, path] : cases) {
        FormFixture f(source.toStdString());
        f.Click();
        ASSERT_EQ(f.shown.size(), 1u) << source.toStdString();
        EXPECT_EQ(f.shown[0].text, QStringLiteral("Could not find file '%1'").arg(path));
    }
}

// A drag onto the window as the platform would deliver it: enter, then drop.
bool Drop(TForm1& form, const QList<QUrl>& urls)
{
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(150, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(150, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &drop);
    return drop.isAccepted();
}

TEST(FormTest, ADroppedDatabaseFileIsWhatTheNextLoadReads)
{
    TestDb first({{1, 0, "First"}});
    TestDb second({{1, 0, "Second"}, {2, 1, "Child"}});
    FormFixture f(first.Path());
    EXPECT_TRUE(f.form.acceptDrops());
    f.Click(); // method 1 on the simple layout keeps the first file open
    ASSERT_TRUE(f.shown.empty());

    const QUrl secondUrl = QUrl::fromLocalFile(QString::fromStdString(second.Path()));
    const std::pair<const char*, QList<QUrl>> refused[] = {
        {"two files", {secondUrl, QUrl::fromLocalFile(QString::fromStdString(first.Path()))}},
        {"a folder", {QUrl::fromLocalFile(QString::fromStdString(second.Dir().string()))}},
        {"a web address", {QUrl(QStringLiteral("https://example.com/menu.mdb"))}},
        {"nothing", {}},
    };
    for (const auto& [name, urls] : refused) {
        EXPECT_FALSE(Drop(f.form, urls)) << name;
        EXPECT_EQ(f.form.connMenu.DataSource(), first.Path()) << name;
    }

    ASSERT_TRUE(Drop(f.form, {secondUrl}));
    EXPECT_EQ(f.form.connMenu.DataSource(), second.Path());
    f.Click();
    EXPECT_TRUE(f.shown.empty());
    EXPECT_EQ(DumpTree(f.form.TreeViewMenu->Items()), "0\t1\t0\tSecond\n1\t2\t1\tChild\n");
    EXPECT_EQ(f.form.lblCount->text(), QStringLiteral("2 menu items added."));
}

TEST(FormTest, WithoutItsDatabaseTheWindowAsksForOneAndRemembersTheFolder)
{
    const InFolder folder;
    TempDir settingsDir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(settingsDir.Dir()));
    TestDb chosen({{1, 0, "Chosen"}});
    const QString chosenPath = QString::fromStdString(chosen.Path());

    struct Asked {
        int times = 0;
        QString folder;
        QString filters;
    };
    const auto dialog = [](Asked& asked, QString answer) {
        return [&asked, answer](QWidget*, const QString&, const QString& dir, const QString& filters) {
            ++asked.times;
            asked.folder = dir;
            asked.filters = filters;
            return answer;
        };
    };

    // Cancelled: the window stays as it was, and a load says what it missed.
    {
        FormFixture f("menu.mdb");
        Asked asked;
        f.form.SetFileDialog(dialog(asked, QString()));
        f.form.AskForDatabaseIfMissing();
        EXPECT_EQ(asked.times, 1);
        EXPECT_EQ(asked.folder, folder.Here());
        EXPECT_TRUE(asked.filters.contains(QStringLiteral("SQLite"))) << asked.filters.toStdString();
        EXPECT_TRUE(asked.filters.contains(QStringLiteral("Access"))) << asked.filters.toStdString();
        EXPECT_EQ(f.form.connMenu.DataSource(), "menu.mdb");
        EXPECT_TRUE(f.form.lblTime->text().isEmpty());
        EXPECT_EQ(f.form.TreeViewMenu->Model().rowCount(), 0);
        f.Click();
        ASSERT_EQ(f.shown.size(), 1u);
        EXPECT_EQ(f.shown[0].text, QStringLiteral("Could not find file '%1/menu.mdb'").arg(folder.Here()));
    }
    // Chosen: the file is what Load reads, and its folder is where the next
    // dialog opens.
    {
        FormFixture f("menu.mdb");
        Asked asked;
        f.form.SetFileDialog(dialog(asked, chosenPath));
        f.form.AskForDatabaseIfMissing();
        EXPECT_EQ(f.form.connMenu.DataSource(), chosen.Path());
        f.Click();
        EXPECT_TRUE(f.shown.empty());
        EXPECT_EQ(f.form.lblCount->text(), QStringLiteral("1 menu items added."));
    }
    {
        FormFixture f("menu.mdb");
        Asked asked;
        f.form.SetFileDialog(dialog(asked, QString()));
        f.form.AskForDatabaseIfMissing();
        EXPECT_EQ(asked.folder, QString::fromStdString(chosen.Dir().string()));
    }
    // A database that is there, or a server, asks for nothing.
    for (const std::string& source : {chosen.Path(), std::string("postgresql://nobody@127.0.0.1:1/none")}) {
        FormFixture f(source);
        Asked asked;
        f.form.SetFileDialog(dialog(asked, QString()));
        f.form.AskForDatabaseIfMissing();
        EXPECT_EQ(asked.times, 0) << source;
        EXPECT_EQ(f.form.connMenu.DataSource(), source);
    }
}

// Settings of the test's own, so that none of the user's is read or written.
class OwnSettings {
public:
    OwnSettings()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(dir_.Dir()));
    }

private:
    TempDir dir_;
};

// The built-in complex table copied under names that need quoting, and with
// NULL marking the top level.
const UserLayoutNames kNavItems{"Nav Items", "Item Id", "Up \"Link\"", "Label", "", TopLevel::Zero};
const UserLayoutNames kNullNav{"nullnav", "id", "parent_id", "title", "", TopLevel::Null};

void AddUserTables(const TestDb& db)
{
    db.Exec("CREATE TABLE \"Nav Items\" AS SELECT menu_id AS \"Item Id\", parent_id AS \"Up \"\"Link\"\"\", "
            "menu_caption AS \"Label\" FROM menu_tree");
    db.Exec("CREATE TABLE nullnav AS SELECT menu_id AS id, CASE WHEN parent_id = 0 THEN NULL ELSE parent_id END "
            "AS parent_id, menu_caption AS title FROM menu_tree");
}

TEST(FormUserLayout, ListedAfterTheBuiltInTypesSelectedAndLoadingTheSameTree)
{
    const OwnSettings settings;
    const std::vector<MenuRow> rows = BalancedRows(40, 3);
    TestDb db(rows);
    AddUserTables(db);
    FormFixture f(db.Path());
    f.form.UseUserLayout(kNavItems);
    f.form.UseUserLayout(kNullNav);
    f.form.UseUserLayout(kNavItems); // once in the list, however often given
    ASSERT_EQ(f.form.cbMenuType->count(), 4);
    EXPECT_EQ(f.form.cbMenuType->itemText(0), QStringLiteral("simple"));
    EXPECT_EQ(f.form.cbMenuType->itemText(1), QStringLiteral("complex"));
    EXPECT_EQ(f.form.cbMenuType->itemText(2), QStringLiteral("Nav Items"));
    EXPECT_EQ(f.form.cbMenuType->itemText(3), QStringLiteral("nullnav"));
    EXPECT_EQ(f.form.cbMenuType->currentIndex(), 2);
    EXPECT_EQ(f.form.cbMethod->currentIndex(), 0);
    EXPECT_EQ(f.form.lblDesc->text(), QString::fromUtf8(TForm1::MethodDescriptions[0]));
    EXPECT_EQ(f.form.TreeViewMenu->Model().rowCount(), 0);

    for (int method = 0; method < 4; ++method) {
        f.form.cbMethod->setCurrentIndex(method);
        f.form.cbMenuType->setCurrentIndex(1);
        f.Click();
        const std::string expected = DumpTree(f.form.TreeViewMenu->Items());
        for (int type : {2, 3}) {
            f.form.cbMenuType->setCurrentIndex(type);
            f.Click();
            ASSERT_TRUE(f.shown.empty()) << f.shown[0].text.toStdString();
            EXPECT_EQ(DumpTree(f.form.TreeViewMenu->Items()), expected) << "type " << type << " method " << method;
            EXPECT_EQ(f.form.lblCount->text(), QStringLiteral("%1 menu items added.").arg(rows.size()));
        }
    }
}

// Loaded once, a table is offered again for that database only, and a
// server's password never reaches the settings.
TEST(FormUserLayout, KeptInTheSettingsForItsDatabase)
{
    const OwnSettings settings;
    TestDb db(BalancedRows(10, 2));
    AddUserTables(db);
    TestDb other({{1, 0, "Other"}});
    {
        FormFixture f(db.Path());
        f.form.UseUserLayout(kNullNav);
        f.form.UseUserLayout(kNavItems);
        f.Click(); // only the table loaded is kept
        ASSERT_TRUE(f.shown.empty()) << f.shown[0].text.toStdString();
    }
    FormFixture again(db.Path());
    ASSERT_EQ(again.form.cbMenuType->count(), 3);
    EXPECT_EQ(again.form.cbMenuType->itemText(2), QStringLiteral("Nav Items"));
    EXPECT_EQ(again.form.cbMenuType->currentIndex(), 0);
    again.form.cbMenuType->setCurrentIndex(2);
    again.Click();
    EXPECT_TRUE(again.shown.empty());
    EXPECT_EQ(again.form.lblCount->text(), QStringLiteral("10 menu items added."));

    FormFixture elsewhere(other.Path());
    EXPECT_EQ(elsewhere.form.cbMenuType->count(), 2);
    // Switching to the database brings its tables.
    elsewhere.form.UseDatabase(QString::fromStdString(db.Path()));
    EXPECT_EQ(elsewhere.form.cbMenuType->count(), 3);

    EXPECT_FALSE(DatabaseKey("postgresql://reader:s3cret@127.0.0.1:5432/menus").contains(QStringLiteral("s3cret")));
}

TEST(FormUserLayout, AWrongColumnIsReportedAndNotKept)
{
    const OwnSettings settings;
    TestDb db(std::string("CREATE TABLE nav_items (id integer, parent_id integer, label text, position integer);"
                          "INSERT INTO nav_items VALUES (1, 0, 'x', 1);"));
    FormFixture f(db.Path());
    f.form.UseUserLayout({"nav_items", "id", "parent_id", "title", "", TopLevel::Zero});
    f.Click();
    ASSERT_EQ(f.shown.size(), 1u);
    EXPECT_EQ(f.shown[0].text,
              QStringLiteral("column \"title\" not found in \"nav_items\"; it has: id, parent_id, label, position."));
    FormFixture again(db.Path());
    EXPECT_EQ(again.form.cbMenuType->count(), 2);
}

// The box says "Invalid index." as it always has; what was looked for and
// what the table holds instead are its details.
TEST(FormUserLayout, NoTopLevelItemShowsWhatWasLookedForAsTheDetails)
{
    const OwnSettings settings;
    TestDb db(std::string("CREATE TABLE nav_items (id integer, parent_id integer, title text);"
                          "INSERT INTO nav_items VALUES (1, 0, 'A'), (2, 0, 'B'), (3, 1, 'A1');"
                          "CREATE TABLE menu_tree (menu_id integer, parent_id integer, menu_caption text);"));
    FormFixture f(db.Path());
    f.form.UseUserLayout({"nav_items", "id", "parent_id", "title", "", TopLevel::Null});
    const std::pair<int, QString> cases[] = {
        {2, QStringLiteral("no top-level item: no row of \"nav_items\" has parent_id IS NULL; 2 rows have 0 "
                           "(--top-level zero)")},
        {1, QStringLiteral("no top-level item: no row of menu_tree has parent_id = 0; the table has no rows")},
    };
    for (const auto& [type, details] : cases)
        for (int method = 0; method < 4; ++method) {
            f.shown.clear();
            f.form.cbMenuType->setCurrentIndex(type);
            f.form.cbMethod->setCurrentIndex(method);
            f.Click();
            ASSERT_EQ(f.shown.size(), 1u) << type << " " << method;
            EXPECT_EQ(f.shown[0].text, QStringLiteral("Invalid index.")) << type << " " << method;
            EXPECT_EQ(f.shown[0].details, details) << type << " " << method;
        }
    // Other errors have none.
    f.shown.clear();
    f.form.cbMenuType->setCurrentIndex(0);
    f.Click();
    ASSERT_EQ(f.shown.size(), 1u);
    EXPECT_TRUE(f.shown[0].details.isEmpty()) << f.shown[0].details.toStdString();
}

// The count label reads as it always has; the rows left out are its tool
// tip, for every method, and gone again after a load that placed every row.
TEST(FormTest, RowsLeftOutAreTheCountsToolTip)
{
    TestDb db(std::string("CREATE TABLE MENU (MENU_ID, PARENT_MENU_ID, NAME, SEQNO);"
                          "INSERT INTO MENU VALUES (1, 0, 'A', 1), (2, 1, 'A1', 1), (7, 70, 'Orphan', 1),"
                          "(12, 13, 'Cycle', 1), (13, 12, 'Cycle', 1);"
                          "CREATE TABLE menu_tree (menu_id, parent_id, menu_caption);"
                          "INSERT INTO menu_tree VALUES (1, 0, 'A');"));
    FormFixture f(db.Path());
    const QString leftOut = QStringLiteral("3 rows were left out (no parent in the menu, or in a cycle)");
    for (int method = 0; method < 4; ++method) {
        f.form.cbMethod->setCurrentIndex(method);
        f.form.cbMenuType->setCurrentIndex(0);
        f.Click();
        ASSERT_TRUE(f.shown.empty()) << f.shown[0].text.toStdString();
        EXPECT_EQ(f.form.lblCount->text(), QStringLiteral("2 menu items added."));
        EXPECT_EQ(f.form.lblCount->toolTip(), method == 0 ? leftOut : leftOut + QStringLiteral(": ids 7, 12, 13"))
            << method;
        f.form.cbMenuType->setCurrentIndex(1);
        f.Click();
        EXPECT_EQ(f.form.lblCount->text(), QStringLiteral("1 menu items added."));
        EXPECT_TRUE(f.form.lblCount->toolTip().isEmpty()) << method;
    }
}

// Faults on purpose, one of each kind: the report shows once, the window
// stays usable, and the next load shows the exact tree.
TEST(FormFaults, ACutConnectionAndMemoryRunningOutEachEndInOneReport)
{
    const ServerBackend backend = PostgreSQLBackend();
    const TestDb db(BalancedRows(40, 4), backend);
    FaultProxy proxy(backend->Port());
    FormFixture f(backend->TcpUriOnPort(db.Place(), "menu_reader", backend->PasswordOf("menu_reader"), proxy.Port()));
    f.form.cbMethod->setCurrentIndex(1);
    proxy.Arm(FaultProxy::Fault::None, 0);
    f.Click();
    ASSERT_TRUE(f.shown.empty()) << f.shown[0].text.toStdString();
    const std::string tree = DumpTree(f.form.TreeViewMenu->Items());
    const long long bytes = proxy.ServerBytes();
    // Half way between the connection's opening and the load's end: a cut
    // at half the load's bytes could fall in the login.
    proxy.Arm(FaultProxy::Fault::None, 0);
    {
        Connection opened(backend->TcpUriOnPort(db.Place(), "menu_reader", backend->PasswordOf("menu_reader"),
                                                proxy.Port()));
        opened.Open();
    }
    const long long login = proxy.ServerBytes();
    ASSERT_LT(login, bytes);

    proxy.Arm(FaultProxy::Fault::Close, (login + bytes) / 2);
    f.Click();
    ASSERT_EQ(f.shown.size(), 1u);
    EXPECT_TRUE(f.shown[0].text.startsWith(QStringLiteral("Lost the connection to the server '"))) << f.shown[0].text.toStdString();
    EXPECT_EQ(f.form.lblTime->text(), ResetTime());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    proxy.Arm(FaultProxy::Fault::None, 0);
    f.Click();
    EXPECT_EQ(f.shown.size(), 1u);
    EXPECT_EQ(DumpTree(f.form.TreeViewMenu->Items()), tree);

    // Memory runs out once the items are in: none stay shown.
    const Loader starved = MemoryGuarded([](LoadContext& context, const MenuLayout& layout) {
        LoadMethod2(context, layout);
        throw std::bad_alloc();
    });
    f.form.SetLoaders(LoaderTable{{starved, starved, starved, starved}});
    f.Click();
    ASSERT_EQ(f.shown.size(), 2u);
    EXPECT_EQ(f.shown[1].text, QStringLiteral("Not enough memory to load the menu: it ran out after 40 items."));
    EXPECT_EQ(f.form.TreeViewMenu->Model().rowCount(), 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    f.form.SetLoaders(DefaultLoaders());
    f.Click();
    EXPECT_EQ(f.shown.size(), 2u);
    EXPECT_EQ(DumpTree(f.form.TreeViewMenu->Items()), tree);
}

// The disk fails a read: the report names the file, and the next load,
// the disk well again, shows the exact tree.
TEST(FormFaults, ADiskReadErrorEndsInOneReport)
{
    FaultyFiles& files = FaultyFiles::Installed();
    files.Arm(0, ReadFault::Error);
    const TestDb db(BalancedRows(600, 6));
    FormFixture f(db.Path());
    f.form.cbMethod->setCurrentIndex(1);
    f.Click();
    ASSERT_TRUE(f.shown.empty()) << f.shown[0].text.toStdString();
    const std::string tree = DumpTree(f.form.TreeViewMenu->Items());

    files.Arm(1, ReadFault::Error);
    f.Click();
    EXPECT_TRUE(files.Failed());
    ASSERT_EQ(f.shown.size(), 1u);
    const QString file = QString::fromStdString(db.Path());
    EXPECT_TRUE(f.shown[0].text.startsWith(QStringLiteral("Cannot read database '") + file + QStringLiteral("': "))
                || f.shown[0].text.startsWith(QStringLiteral("Cannot open database '") + file + QStringLiteral("': ")))
        << f.shown[0].text.toStdString();
    EXPECT_EQ(f.form.lblTime->text(), ResetTime());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    files.Arm(0, ReadFault::Error);
    f.Click();
    EXPECT_EQ(f.shown.size(), 1u);
    EXPECT_EQ(DumpTree(f.form.TreeViewMenu->Items()), tree);
}

// Method 1 keeps its connection; the server restarts, then ends the
// connection itself: each next load opens a new one, with no report.
TEST(FormFaults, AKeptConnectionTheServerEndedIsOpenedAgainUnseen)
{
    const std::unique_ptr<OwnServer> own = PostgreSQLBackend()->StartOwnServer(300);
    FormFixture f(own->ReaderUri());
    f.Click();
    ASSERT_TRUE(f.shown.empty()) << f.shown[0].text.toStdString();
    const std::string tree = DumpTree(f.form.TreeViewMenu->Items());
    ASSERT_EQ(f.form.TreeViewMenu->Model().rowCount(), 10);

    own->Halt();
    own->Resume();
    f.Click();
    EXPECT_TRUE(f.shown.empty()) << f.shown[0].text.toStdString();
    EXPECT_EQ(DumpTree(f.form.TreeViewMenu->Items()), tree);

    own->TerminateReaders();
    f.Click();
    EXPECT_TRUE(f.shown.empty()) << f.shown[0].text.toStdString();
    EXPECT_EQ(DumpTree(f.form.TreeViewMenu->Items()), tree);
}

} // namespace

} // namespace quorelly
