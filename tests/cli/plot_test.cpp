/*
 * Runs the bench command with --plot and looks into the chart it leaves in a temporary directory,
 * once as SVG and once as PNG. The PNG is judged by size and colours, the SVG by the labels found
 * in its text. A second bench on a table of its own shows which legend entry goes when there is
 * one layout, and the rule for labels between decades is tested directly, without a process.
 */
#include "tests/cli/CliProcess.h"

#include "cli/Plot.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QSvgRenderer>

namespace quorelly {

namespace {

class Plot : public testing::TestWithParam<const char*> {};

TEST_P(Plot, SizesBenchWritesAReadableChart)
{
    TempDir dir;
    const std::string file = std::string("chart.") + GetParam();
    const CliResult result = RunCli({"bench", "--sizes", "30,300", "--runs", "1", "--warmup", "0", "--method", "1,4",
                                     "--format", "csv", "--plot", file},
                                    dir.Dir());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Two sizes of two menu types, each a floor and two methods.
    const std::vector<std::string> lines = SplitLines(result.out);
    ASSERT_EQ(lines.size(), 13u) << result.out;
    EXPECT_NE(lines[1].find(",30,"), std::string::npos);
    EXPECT_NE(lines[12].find(",300,"), std::string::npos);

    const QString path = QString::fromStdString(dir.Path(file));
    if (std::string(GetParam()) == "png") {
        const QImage image(path);
        ASSERT_FALSE(image.isNull());
        EXPECT_GE(image.width(), 1000);
        EXPECT_GE(image.height(), 600);
        // Not a blank page: the lines and labels leave more than the background.
        EXPECT_GT(image.copy(image.rect()).convertToFormat(QImage::Format_Indexed8).colorCount(), 8);
        return;
    }
    QSvgRenderer renderer(path);
    EXPECT_TRUE(renderer.isValid());
    QFile svg(path);
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    const QByteArray text = svg.readAll();
    for (const char* label : {"Items", "Median load time (ms)", "simple, method 1", "complex, method 4",
                              "simple, floor", "1 run each", "dashed, hollow: complex layout"})
        EXPECT_TRUE(text.contains(label)) << label;
}

// One layout: no legend of line styles that tell layouts apart.
TEST(PlotOfOneLayout, LeavesOutTheLayoutStyles)
{
    TempDir dir;
    ExecSql(dir.Path("nav.db"), "CREATE TABLE nav (id, up, label); INSERT INTO nav VALUES (1, 0, 'A'), (2, 1, 'B');");
    const CliResult result = RunCli({"bench", "--database", "nav.db", "--table", "nav", "--id", "id", "--parent", "up",
                                     "--text", "label", "--runs", "1", "--warmup", "0", "--plot", "nav.svg"},
                                    dir.Dir());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    QFile svg(QString::fromStdString(dir.Path("nav.svg")));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    const QByteArray text = svg.readAll();
    EXPECT_TRUE(text.contains("nav, method 4"));
    // The style legend checked above ends in "complex layout", so the bare word is enough to show
    // that the entry is gone.
    EXPECT_FALSE(text.contains("layout")) << text.toStdString();
}

TEST(PlotAxis, LabelsTwoAndFiveWithinAFewDecades)
{
    struct Case {
        double low, high;
        std::vector<double> labels;
    };
    // Three decades, 1 to 1000, still get a 2 and a 5 in each; the fourth, from 0.001 to 10,
    // removes them all.
    const Case cases[] = {
        {0.1, 10, {0.2, 0.5, 2, 5}},
        {1, 1000, {2, 5, 20, 50, 200, 500}},
        {10, 100, {20, 50}},
        {0.001, 10, {}}, // four decades: the decades alone
    };
    for (const Case& c : cases) {
        const std::vector<double> labels = IntermediateLabels(c.low, c.high);
        // A wrong count ends the test before the loop can index past the shorter list.
        ASSERT_EQ(labels.size(), c.labels.size()) << c.low << " " << c.high;
        for (size_t i = 0; i < labels.size(); ++i)
            EXPECT_DOUBLE_EQ(labels[i], c.labels[i]) << c.low << " " << c.high;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, Plot, testing::Values("svg", "png"));

} // namespace

} // namespace quorelly
