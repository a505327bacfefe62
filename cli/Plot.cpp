#include "cli/Plot.h"

#include "cli/Strategy.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSvgGenerator>
#include <QtCharts/QChart>
#include <QtCharts/QLegend>
#include <QtCharts/QLineSeries>
#include <QtCharts/QLogValueAxis>
#include <QtCharts/QScatterSeries>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>

namespace quorelly {

namespace {

constexpr int kWidth = 1000;
constexpr int kHeight = 650;
// Room on the right for the legend drawn beside the plot.
constexpr int kLegendWidth = 270;
constexpr qreal kMarkerSize = 9;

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
    std::optional<Strategy> method;
    std::map<double, double> points;
    std::string group; // against round trip: the data source, when there are several
    std::string Name() const
    {
        return (group.empty() ? "" : group + ", ") + (source.empty() ? "" : source + ", ") + menu
               + ", " + MethodTitle(method);
    }
};

// Through the relay the lines run against the round trip; a log axis has no
// place for 0, so the loopback run is drawn a decade below the least other.
struct RttAxis {
    bool used = false;
    double zeroAt = 0.001;
    bool severalSources = false;
};

RttAxis RttAxisOf(const std::vector<BenchTable>& tables)
{
    RttAxis axis;
    double least = 0;
    std::string firstBase;
    for (const BenchTable& table : tables) {
        if (!table.link)
            continue;
        if (!axis.used)
            firstBase = table.link->base;
        axis.used = true;
        axis.severalSources = axis.severalSources || table.link->base != firstBase;
        if (table.link->rttMs > 0 && (least == 0 || table.link->rttMs < least))
            least = table.link->rttMs;
    }
    if (least > 0)
        axis.zeroAt = least / 10;
    return axis;
}

// Series in the order the pairs first come.
std::vector<Series> CollectSeries(const std::vector<BenchTable>& tables)
{
    const RttAxis rtt = RttAxisOf(tables);
    // A log axis has no place for zero: a load too fast for the clock is
    // drawn at a microsecond.
    constexpr double kLeastMs = 0.001;
    const bool sources = std::any_of(tables.begin(), tables.end(),
                                     [&](const BenchTable& table) { return table.source != tables.front().source; });
    std::vector<Series> series;
    for (const BenchTable& table : tables) {
        if (rtt.used && !table.link)
            continue;
        for (const PairResult& pair : table.pairs) {
            const std::string source = sources && !rtt.used ? table.source : std::string();
            const std::string group = rtt.severalSources ? table.link->base : std::string();
            auto line = std::find_if(series.begin(), series.end(), [&](const Series& s) {
                return s.source == source && s.group == group && s.menu == pair.menu && s.method == pair.method;
            });
            if (line == series.end())
                line = series.insert(series.end(), Series{source, pair.menu, pair.method, {}, group});
            const double x = !rtt.used ? static_cast<double>(std::max(pair.items, 1))
                             : table.link->rttMs > 0 ? table.link->rttMs
                                                     : rtt.zeroAt;
            line->points[x] = std::max(pair.medianMs, kLeastMs);
        }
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
QPen PenOf(const Series& line)
{
    static const QColor methodColours[] = {QColor(0x2c, 0xa0, 0x2c), QColor(0xff, 0x7f, 0x0e), QColor(0x94, 0x67, 0xbd),
                                           QColor(0xd6, 0x27, 0x28), QColor(0x8c, 0x56, 0x4b), QColor(0x17, 0xbe, 0xcf)};
    static_assert(std::size(methodColours) == std::size(kStrategies), "a colour per strategy");
    const bool pale = line.source == "file";
    QPen pen;
    pen.setWidthF(pale ? 1.2 : 2.0);
    QColor colour = line.method ? methodColours[static_cast<size_t>(*line.method)] : QColor(Qt::black);
    if (pale)
        colour.setAlphaF(0.45f);
    pen.setColor(colour);
    pen.setStyle(line.menu == "complex" ? Qt::DashLine : Qt::SolidLine);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

// Methods 2 to 4 often lie on one another: each method has a marker shape of
// its own, filled for the simple layout and hollow for the complex one, so
// every line still shows at its points.
QScatterSeries::MarkerShape ShapeOf(const Series& line)
{
    if (!line.method)
        return QScatterSeries::MarkerShapeCircle;
    static const QScatterSeries::MarkerShape shapes[] = {
        QScatterSeries::MarkerShapeCircle, QScatterSeries::MarkerShapeRectangle, QScatterSeries::MarkerShapeTriangle,
        QScatterSeries::MarkerShapeRotatedRectangle, QScatterSeries::MarkerShapeStar, QScatterSeries::MarkerShapePentagon};
    static_assert(std::size(shapes) == std::size(kStrategies), "a marker shape per strategy");
    return shapes[static_cast<size_t>(*line.method)];
}

QBrush FillOf(const Series& line, const QPen& pen)
{
    return line.menu == "complex" ? QBrush(Qt::white) : QBrush(pen.color());
}

// The marker's outline centred on a point, as the chart draws it.
QPainterPath MarkerPath(QScatterSeries::MarkerShape shape, QPointF centre, qreal size)
{
    QPainterPath path;
    const qreal r = size / 2;
    switch (shape) {
    case QScatterSeries::MarkerShapeRectangle:
        path.addRect(QRectF(centre.x() - r, centre.y() - r, size, size));
        break;
    case QScatterSeries::MarkerShapeTriangle:
        path.moveTo(centre.x(), centre.y() - r);
        path.lineTo(centre.x() + r, centre.y() + r);
        path.lineTo(centre.x() - r, centre.y() + r);
        path.closeSubpath();
        break;
    case QScatterSeries::MarkerShapeRotatedRectangle:
        path.moveTo(centre.x(), centre.y() - r);
        path.lineTo(centre.x() + r, centre.y());
        path.lineTo(centre.x(), centre.y() + r);
        path.lineTo(centre.x() - r, centre.y());
        path.closeSubpath();
        break;
    default:
        path.addEllipse(centre, r, r);
        break;
    }
    return path;
}

// The legend beside the plot: for every line a stretch of it in its own pen
// and marker, then its name. The chart's own legend shows colours only.
void DrawLegend(QGraphicsScene& scene, const std::vector<Series>& lines, const QFont& font)
{
    constexpr qreal kStroke = 40;
    const qreal left = kWidth - kLegendWidth + 25;
    const qreal rowHeight = std::max<qreal>(20, QFontMetricsF(font).height() + 6);
    qreal y = (kHeight - rowHeight * static_cast<qreal>(lines.size())) / 2;
    for (const Series& line : lines) {
        const QPen pen = PenOf(line);
        const qreal middle = y + rowHeight / 2;
        scene.addLine(left, middle, left + kStroke, middle, pen)->setZValue(10);
        QPen outline(pen.color(), 1.5);
        scene.addPath(MarkerPath(ShapeOf(line), QPointF(left + kStroke / 2, middle), kMarkerSize), outline,
                      FillOf(line, pen))
            ->setZValue(11);
        QGraphicsSimpleTextItem* text = scene.addSimpleText(QString::fromStdString(line.Name()), font);
        text->setPos(left + kStroke + 10, middle - text->boundingRect().height() / 2);
        text->setZValue(10);
        y += rowHeight;
    }
}

// The chart's own log axis labels only its decades; these go beside it in
// the same font and colour.
void DrawIntermediateLabels(QGraphicsScene& scene, QChart& chart, const QLogValueAxis& axis,
                            const std::vector<double>& values)
{
    if (values.empty() || chart.series().isEmpty())
        return;
    // The plot area is known once the chart is laid out.
    chart.layout()->activate();
    QAbstractSeries* series = chart.series().front();
    const QRectF area = chart.plotArea();
    for (const double value : values) {
        const QPointF at = chart.mapToPosition(QPointF(1, value), series);
        if (at.y() < area.top() - 1 || at.y() > area.bottom() + 1)
            continue;
        QGraphicsSimpleTextItem* text = scene.addSimpleText(QString::number(value, 'g', 6), axis.labelsFont());
        text->setBrush(axis.labelsBrush());
        const QRectF box = text->boundingRect();
        text->setPos(area.left() - box.width() - 6, at.y() - box.height() / 2);
        text->setZValue(10);
    }
}

// The chart on log axes, owned by the scene.
void BuildChart(QGraphicsScene& scene, const std::vector<Series>& lines, const std::string& title, const RttAxis& rtt)
{
    auto* chart = new QChart;
    scene.addItem(chart);
    chart->setAnimationOptions(QChart::NoAnimation);
    const bool sources = std::any_of(lines.begin(), lines.end(), [](const Series& s) { return !s.source.empty(); });
    // The line styles tell the layouts apart; with one there is nothing to tell.
    const bool layouts = std::any_of(lines.begin(), lines.end(),
                                     [&](const Series& s) { return s.menu != lines.front().menu; });
    QString styles = layouts ? QStringLiteral("solid, filled: simple layout; dashed, hollow: complex layout") : QString();
    if (sources)
        styles += (styles.isEmpty() ? QString() : QStringLiteral("; ")) + QStringLiteral("pale: file");
    chart->setTitle(QString::fromStdString(title) + (styles.isEmpty() ? QString() : QStringLiteral("<br>") + styles));
    chart->legend()->hide();
    chart->setMargins(QMargins(10, 10, kLegendWidth, 10));
    chart->setBackgroundBrush(Qt::white);

    QLogValueAxis* xAxis =
        rtt.used ? LogAxis(QStringLiteral("Round trip added by the relay (ms); loopback (0) drawn at %1").arg(rtt.zeroAt),
                           QStringLiteral("%g"))
                 : LogAxis(QStringLiteral("Items"), QStringLiteral("%.0f"));
    QLogValueAxis* yAxis = LogAxis(QStringLiteral("Median load time (ms)"), QStringLiteral("%g"));
    chart->addAxis(xAxis, Qt::AlignBottom);
    chart->addAxis(yAxis, Qt::AlignLeft);

    double minX = HUGE_VAL, maxX = 0, minY = HUGE_VAL, maxY = 0;
    const auto attach = [&](QXYSeries* series) {
        chart->addSeries(series);
        series->attachAxis(xAxis);
        series->attachAxis(yAxis);
    };
    for (const Series& line : lines) {
        const QPen pen = PenOf(line);
        auto* series = new QLineSeries;
        auto* markers = new QScatterSeries;
        series->setName(QString::fromStdString(line.Name()));
        for (const auto& [items, ms] : line.points) {
            series->append(items, ms);
            markers->append(items, ms);
            minX = std::min(minX, items);
            maxX = std::max(maxX, items);
            minY = std::min(minY, ms);
            maxY = std::max(maxY, ms);
        }
        attach(series);
        series->setPen(pen);
        attach(markers);
        markers->setMarkerShape(ShapeOf(line));
        markers->setMarkerSize(kMarkerSize);
        markers->setPen(QPen(pen.color(), 1.5));
        markers->setBrush(FillOf(line, pen));
    }
    const auto [x0, x1] = DecadeRange(minX, maxX);
    const auto [y0, y1] = DecadeRange(minY, maxY);
    xAxis->setRange(x0, x1);
    // Rounding can leave the lowest decade's label just outside an exact range.
    yAxis->setRange(y0 * 0.999, y1 * 1.001);
    chart->resize(kWidth, kHeight);
    scene.setSceneRect(0, 0, kWidth, kHeight);
    DrawLegend(scene, lines, chart->font());
    DrawIntermediateLabels(scene, *chart, *yAxis, IntermediateLabels(y0, y1));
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

std::vector<double> IntermediateLabels(double low, double high)
{
    std::vector<double> values;
    if (!(low > 0) || !(high > low) || std::log10(high / low) > 3 + 1e-9)
        return values;
    for (double decade = std::pow(10.0, std::floor(std::log10(low))); decade < high; decade *= 10)
        for (const double times : {2.0, 5.0}) {
            const double value = decade * times;
            if (value >= low && value <= high)
                values.push_back(value);
        }
    return values;
}

void WritePlot(const std::string& path, const std::vector<BenchTable>& tables, const std::string& title)
{
    const std::vector<Series> lines = CollectSeries(tables);
    QGraphicsScene scene;
    BuildChart(scene, lines, title, RttAxisOf(tables));
    if (EndsWithPng(path))
        RenderPng(scene, path);
    else
        RenderSvg(scene, path, title);
}

} // namespace quorelly
