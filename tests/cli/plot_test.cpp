#include "tests/cli/CliProcess.h"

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
    for (const char* label : {"Items", "Median load time (ms)", "simple, method 1", "complex, method 4", "simple, floor"})
        EXPECT_TRUE(text.contains(label)) << label;
}

INSTANTIATE_TEST_SUITE_P(Formats, Plot, testing::Values("svg", "png"));

} // namespace

} // namespace quorelly
