#include "Plot.h"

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

} // namespace

void WritePlot(const std::string& path, const std::vector<BenchTable>& tables, const std::string& title)
{
    // A log axis has no place for zero: a load too fast for the clock is
    // drawn at a microsecond.
    constexpr double kLeastMs = 0.001;

    // Series in the order the pairs first come, each with its points by items.
    std::vector<std::string> order;
    std::map<std::string, std::map<double, double>> points;
    for (const BenchTable& table : tables)
        for (const PairResult& pair : table.pairs) {
            const std::string name =
                pair.method == "floor" ? pair.menu + ", floor" : pair.menu + ", method " + pair.method;
            if (!points.contains(name))
                order.push_back(name);
            points[name][static_cast<double>(std::max(pair.items, 1))] = std::max(pair.medianMs, kLeastMs);
        }
    if (order.empty())
        throw std::runtime_error("Nothing to plot");

    // Owned by the scene from here on.
    auto* chart = new QChart;
    QGraphicsScene scene;
    scene.addItem(chart);
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setTitle(QString::fromStdString(title) + QStringLiteral("<br>solid: simple layout, dashed: complex layout"));
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->setBackgroundBrush(Qt::white);

    auto* xAxis = new QLogValueAxis;
    xAxis->setTitleText(QStringLiteral("Items"));
    xAxis->setBase(10);
    xAxis->setLabelFormat(QStringLiteral("%.0f"));
    xAxis->setMinorTickCount(-1);
    auto* yAxis = new QLogValueAxis;
    yAxis->setTitleText(QStringLiteral("Median load time (ms)"));
    yAxis->setBase(10);
    yAxis->setLabelFormat(QStringLiteral("%g"));
    yAxis->setMinorTickCount(-1);
    chart->addAxis(xAxis, Qt::AlignBottom);
    chart->addAxis(yAxis, Qt::AlignLeft);

    double minX = HUGE_VAL, maxX = 0, minY = HUGE_VAL, maxY = 0;
    for (const std::string& name : order) {
        auto* series = new QLineSeries;
        series->setName(QString::fromStdString(name));
        for (const auto& [items, ms] : points[name]) {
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
        // One colour per method, the floor black; the complex layout dashed,
        // so the two layouts of a method stay apart.
        static const QColor methodColours[] = {QColor(0x2c, 0xa0, 0x2c), QColor(0xff, 0x7f, 0x0e),
                                               QColor(0x94, 0x67, 0xbd), QColor(0xd6, 0x27, 0x28)};
        QPen pen = series->pen();
        pen.setWidthF(2.0);
        const char last = name.back();
        pen.setColor(last >= '1' && last <= '4' ? methodColours[last - '1'] : QColor(Qt::black));
        pen.setStyle(name.starts_with("complex") ? Qt::DashLine : Qt::SolidLine);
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
    const QRectF area(0, 0, kWidth, kHeight);

    if (EndsWithPng(path)) {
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
        return;
    }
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

} // namespace quorelly
