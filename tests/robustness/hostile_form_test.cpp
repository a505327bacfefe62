/*
 * Drives one main form through alternating failed and successful loads with simulated clicks on
 * its load button. The form lives across the whole loop, so anything a failed load leaves behind
 * meets the good load after it, and then the next hostile file. Reports arrive through the form's
 * error hook in a vector that is cleared before each click.
 */
#include "tests/robustness/HostileFiles.h"

#include "app/MainForm.h"
#include "menu_source/MenuLayout.h"
#include "text/ErrorText.h"
#include "treeview/MenuTreeModel.h"
#include "treeview/MenuTreeView.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace quorelly {

namespace {

// Each hostile file in turn, between good loads: one error report naming
// the cause, no modal box, no crash, and the window loads again afterwards.
TEST(HostileFormTest, EachHostileFileGivesOneReportAndTheWindowStaysUsable)
{
    HostileFiles hostile;
    TForm1 form(QString::fromStdString(hostile.Good()));
    std::vector<QString> shown;
    form.Errors().SetShow([&](const QString&, const QString& text, const QString&) { shown.push_back(text); });
    form.cbMenuType->setCurrentIndex(1); // complex
    form.cbMethod->setCurrentIndex(1);   // method 2 closes its connection
    const std::string before = Snapshot(hostile.Dir());
    for (const HostileFile& file : hostile.Files()) {
        form.connMenu.SetDataSource(file.path);
        shown.clear();
        QTest::mouseClick(form.btnLoad, Qt::LeftButton);
        // Fatal, because the next check reads shown[0], which an empty vector does not have.
        ASSERT_EQ(shown.size(), 1u) << file.name;
        EXPECT_EQ(shown[0], MessageText(QString::fromStdString(file.ErrorFor(ComplexLayout)))) << file.name;
        EXPECT_TRUE(form.lblCount->text().isEmpty()) << file.name;
        EXPECT_EQ(form.TreeViewMenu->Items().UpdateCount(), 0) << file.name;
        // Qt returns null here only when every override cursor set has been restored.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << file.name;

        form.connMenu.SetDataSource(hostile.Good());
        shown.clear();
        QTest::mouseClick(form.btnLoad, Qt::LeftButton);
        EXPECT_TRUE(shown.empty()) << file.name;
        EXPECT_EQ(form.lblCount->text(), QStringLiteral("3000 menu items added.")) << file.name;
        // rowCount() without a parent index counts top-level rows alone, hence 10 beside 3000
        // items.
        EXPECT_EQ(form.TreeViewMenu->Model().rowCount(), 10) << file.name;
    }
    EXPECT_EQ(Snapshot(hostile.Dir()), before);
}

} // namespace

} // namespace quorelly
