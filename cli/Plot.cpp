#include "cli/Plot.h"

#include <QtCharts/QChart>
#include <QtCharts/QLegend>
#include <QtCharts/QLineSeries>
#include <QtCharts/QLogValueAxis>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>

namespace quorelly {

namespace {

constexpr int kWidth = 1000;
constexpr int kHeight = 650;

// Whole decades around the values, so the log axes start and end on a label.
std::pair<double, double> DecadeRange(double low, double high)
{
    double first = std::pow(10.0, std::floor(std::log10(low)));
    double last = std::pow(10.0, std::ceil(std::log10(high)));
    if (first == last) {
        first /= 10;
        last *= 10;
    }
    return {first, last};
}

bool EndsWithPng(const std::string& path)
{
    return QFileInfo(QString::fromStdString(path)).suffix().compare(QStringLiteral("png"), Qt::CaseInsensitive) == 0;
}

// One line of the chart: a menu type with the floor or a method, its points
// by items; with more than one kind of source, the source's too.
struct Series {
    std::string source; // empty when all tables share one
    std::string menu;
    std::optional<Method> method;
    std::map<double, double> points;
    std::string Name() const
    {
        return (source.empty() ? "" : source + ", ") + menu
               + (method ? ", method " + MethodName(*method) : std::string(", floor"));
    }
};

// Series in the order the pairs first come.
std::vector<Series> CollectSeries(const std::vector<BenchTable>& tables)
{
    // A log axis has no place for zero: a load too fast for the clock is
    // drawn at a microsecond.
    constexpr double kLeastMs = 0.001;
    const bool sources = std::any_of(tables.begin(), tables.end(),
                                     [&](const BenchTable& table) { return table.source != tables.front().source; });
    std::vector<Series> series;
    for (const BenchTable& table : tables)
        for (const PairResult& pair : table.pairs) {
            const std::string source = sources ? table.source : std::string();
            auto line = std::find_if(series.begin(), series.end(), [&](const Series& s) {
                return s.source == source && s.menu == pair.menu && s.method == pair.method;
            });
            if (line == series.end())
                line = series.insert(series.end(), Series{source, pair.menu, pair.method, {}});
            line->points[static_cast<double>(std::max(pair.items, 1))] = std::max(pair.medianMs, kLeastMs);
        }
    if (series.empty())
        throw std::runtime_error("Nothing to plot");
    return series;
}

QLogValueAxis* LogAxis(const QString& title, const QString& labelFormat)
{
    auto* axis = new QLogValueAxis;
    axis->setTitleText(title);
    axis->setBase(10);
    axis->setLabelFormat(labelFormat);
    axis->setMinorTickCount(-1);
    return axis;
}

// One colour per method, the floor black; the complex layout dashed, so the
// two layouts of a method stay apart. A file beside a server: the file's
// lines thin and pale.
QPen PenOf(const Series& line, QPen pen)
{
    static const QColor methodColours[] = {QColor(0x2c, 0xa0, 0x2c), QColor(0xff, 0x7f, 0x0e),
                                           QColor(0x94, 0x67, 0xbd), QColor(0xd6, 0x27, 0x28)};
    const bool pale = line.source == "file";
    pen.setWidthF(pale ? 1.2 : 2.0);
    QColor colour = line.method ? methodColours[IndexOf(*line.method)] : QColor(Qt::black);
    if (pale)
        colour.setAlphaF(0.45f);
    pen.setColor(colour);
    pen.setStyle(line.menu == "complex" ? Qt::DashLine : Qt::SolidLine);
    return pen;
}

// The chart on log axes, owned by the scene.
void BuildChart(QGraphicsScene& scene, const std::vector<Series>& lines, const std::string& title)
{
    auto* chart = new QChart;
    scene.addItem(chart);
    chart->setAnimationOptions(QChart::NoAnimation);
    const bool sources = std::any_of(lines.begin(), lines.end(), [](const Series& s) { return !s.source.empty(); });
    chart->setTitle(QString::fromStdString(title) + QStringLiteral("<br>solid: simple layout, dashed: complex layout")
                    + (sources ? QStringLiteral("; pale: file") : QString()));
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->setBackgroundBrush(Qt::white);

    QLogValueAxis* xAxis = LogAxis(QStringLiteral("Items"), QStringLiteral("%.0f"));
    QLogValueAxis* yAxis = LogAxis(QStringLiteral("Median load time (ms)"), QStringLiteral("%g"));
    chart->addAxis(xAxis, Qt::AlignBottom);
    chart->addAxis(yAxis, Qt::AlignLeft);

    double minX = HUGE_VAL, maxX = 0, minY = HUGE_VAL, maxY = 0;
    for (const Series& line : lines) {
        auto* series = new QLineSeries;
        series->setName(QString::fromStdString(line.Name()));
        for (const auto& [items, ms] : line.points) {
            series->append(items, ms);
            minX = std::min(minX, items);
            maxX = std::max(maxX, items);
            minY = std::min(minY, ms);
            maxY = std::max(maxY, ms);
        }
        series->setPointsVisible(true);
        chart->addSeries(series);
        series->attachAxis(xAxis);
        series->attachAxis(yAxis);
        const QPen pen = PenOf(line, series->pen());
        series->setPen(pen);
        series->setColor(pen.color());
    }
    const auto [x0, x1] = DecadeRange(minX, maxX);
    const auto [y0, y1] = DecadeRange(minY, maxY);
    xAxis->setRange(x0, x1);
    // Rounding can leave the lowest decade's label just outside an exact range.
    yAxis->setRange(y0 * 0.999, y1 * 1.001);
    chart->resize(kWidth, kHeight);
    scene.setSceneRect(0, 0, kWidth, kHeight);
}

void RenderPng(QGraphicsScene& scene, const std::string& path)
{
    const QRectF area(0, 0, kWidth, kHeight);
    // Twice the pixels for a sharp print.
    QImage image(2 * kWidth, 2 * kHeight, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2.0);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    scene.render(&painter, area, area);
    painter.end();
    if (!image.save(QString::fromStdString(path), "PNG"))
        throw std::runtime_error("Cannot write the plot '" + path + "'");
}

void RenderSvg(QGraphicsScene& scene, const std::string& path, const std::string& title)
{
    const QRectF area(0, 0, kWidth, kHeight);
    QSvgGenerator generator;
    generator.setFileName(QString::fromStdString(path));
    generator.setSize(QSize(kWidth, kHeight));
    generator.setViewBox(QRect(0, 0, kWidth, kHeight));
    generator.setTitle(QString::fromStdString(title));
    QPainter painter;
    if (!painter.begin(&generator))
        throw std::runtime_error("Cannot write the plot '" + path + "'");
    painter.setRenderHint(QPainter::Antialiasing);
    scene.render(&painter, area, area);
    painter.end();
    if (!QFileInfo(QString::fromStdString(path)).isFile())
        throw std::runtime_error("Cannot write the plot '" + path + "'");
}

} // namespace

void WritePlot(const std::string& path, const std::vector<BenchTable>& tables, const std::string& title)
{
    const std::vector<Series> lines = CollectSeries(tables);
    QGraphicsScene scene;
    BuildChart(scene, lines, title);
    if (EndsWithPng(path))
        RenderPng(scene, path);
    else
        RenderSvg(scene, path, title);
}

} // namespace quorelly
