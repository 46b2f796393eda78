/*
 * Draws one entry's verified backup history as size bars with a line of durations, and wraps that
 * chart in a dialog. SizeChart keeps the last SizeHistory given to SetHistory; paintEvent, the
 * tooltip handling, BarRect and SecondsPoint all take their geometry from Plot(), the widget less
 * fixed margins, so what is drawn and what the pointer hits agree at any widget size. Bars scale
 * to the largest size and the line to the longest duration, each from zero. FmSizeChart labels the
 * entry, adds a legend in the chart's own colours and shows the chart modally.
 */
#include "app/gui/fm_size_chart.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

#include "backup/entry_health.h"
#include "dialogs/gui/modal_seam.h"
#include "util/gui/window_helpers.h"

namespace vorlund::gui {
namespace {
constexpr const char* kChartCaption = "備份檔大小記錄";
constexpr const char* kNoVerifiedBackup = "沒有已驗證的備份";
// Room around the plot for the size axis (left), the seconds axis (right) and the dates.
constexpr int kLeftRoom = 72;
constexpr int kRightRoom = 56;
constexpr int kTopRoom = 12;
constexpr int kBottomRoom = 28;

// "MM/DD" of a run-record time, under its bar.
QString DayText(const std::string& recordTime) {
    // Characters 5 to 9 of a time that starts "YYYY-MM-DD" are the month and day; a text shorter
    // than ten characters is shown whole rather than cut.
    return recordTime.size() >= 10 ? Q(recordTime.substr(5, 5)).replace(QLatin1Char('-'), '/')
                                   : Q(recordTime);
}
}  // namespace

// Public and static, so the dialog's legend is coloured from the same values as the bars and the
// line.
const QColor SizeChart::kBarColour(0x30, 0x60, 0xC0);
const QColor SizeChart::kDropColour(Qt::red);
const QColor SizeChart::kSecondsColour(0x00, 0x80, 0x00);

SizeChart::SizeChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("picChart"));
    setMinimumSize(480, 240);
    // With auto fill and a white Window colour the widget paints its own white background whatever
    // the dialog's palette is.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
}

// Replaces the whole history and schedules a repaint; nothing else is cached, so every later
// BarRect, tooltip or paint reads the new points.
void SizeChart::SetHistory(SizeHistory history, int percent) {
    history_ = std::move(history);
    percent_ = percent;
    update();
}

QRect SizeChart::Plot() const {
    return rect().adjusted(kLeftRoom, kTopRoom, -kRightRoom, -kBottomRoom);
}

// Each point owns an equal slot of the plot's width; the bar fills 60% of it, at least two pixels,
// centred, and its height is its share of the largest size, at least one pixel, standing on the
// plot's bottom. Example: plot 400 wide and 200 high with ten points gives slot 40, bar width 24,
// bar 3 starting 128 pixels in, and a size half the largest 100 pixels high. An index past the end
// gives an empty rectangle.
QRect SizeChart::BarRect(size_t i) const {
    const QRect plot = Plot();
    const auto& points = history_.points;
    if (i >= points.size()) return {};
    // Starting at 1 keeps the division defined when every size is zero; such bars are then one
    // pixel high.
    std::uintmax_t largest = 1;
    for (const SizePoint& p : points) largest = std::max(largest, p.size);
    const double slot = double(plot.width()) / double(points.size());
    const int width = std::max(2, int(slot * 0.6));
    const int left = plot.left() + int(slot * double(i) + (slot - width) / 2);
    const int height =
        std::max(1, int(double(plot.height()) * double(points[i].size) / double(largest)));
    return QRect(left, plot.bottom() - height + 1, width, height);
}

// The dot sits over its bar's centre; height - 1 maps the longest duration onto the plot's top row
// and zero onto its bottom row, and longest starts at 1 for the same reason as largest in BarRect.
QPoint SizeChart::SecondsPoint(size_t i) const {
    const QRect plot = Plot();
    long long longest = 1;
    for (const SizePoint& p : history_.points) longest = std::max(longest, p.seconds);
    const QRect bar = BarRect(i);
    const int y = plot.bottom() -
                  int(double(plot.height() - 1) * double(history_.points[i].seconds) / longest);
    return {bar.center().x(), y};
}

QString SizeChart::BarText(size_t i) const {
    if (i >= history_.points.size()) return {};
    const SizePoint& p = history_.points[i];
    QString text = Q(DisplayTime(p.end)) + QStringLiteral("\n大小: ") + Q(ReadableSize(p.size)) +
                   QStringLiteral(" (%1 位元組)").arg(p.size) +
                   QStringLiteral("\n備份: %1 秒").arg(p.seconds);
    // drops may be shorter than points; only a present value, the usual size the bar fell below,
    // adds the alert line.
    if (i < history_.drops.size() && history_.drops[i]) {
        text += QStringLiteral("\n大小異常: 不到前次中位數 %1 的 %2%")
                    .arg(Q(ReadableSize(*history_.drops[i])))
                    .arg(percent_);
    }
    return text;
}

void SizeChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    const QRect plot = Plot();
    const auto& points = history_.points;
    painter.setPen(palette().color(QPalette::WindowText));
    // With no points there are no axes at all, only the centred notice.
    if (points.empty()) {
        painter.drawText(rect(), Qt::AlignCenter, Q(kNoVerifiedBackup));
        return;
    }
    // Axes: sizes on the left, seconds on the right, from zero up.
    std::uintmax_t largest = 1;
    long long longest = 1;
    // Computed as BarRect computes it, so the top left label names exactly the size a full-height
    // bar stands for.
    for (const SizePoint& p : points) {
        largest = std::max(largest, p.size);
        longest = std::max(longest, p.seconds);
    }
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    painter.drawLine(plot.bottomLeft(), plot.topLeft());
    painter.drawLine(plot.bottomRight(), plot.topRight());
    const QRect leftLabels(0, plot.top(), kLeftRoom - 4, plot.height());
    painter.drawText(leftLabels, Qt::AlignRight | Qt::AlignTop, Q(ReadableSize(largest)));
    painter.drawText(leftLabels, Qt::AlignRight | Qt::AlignBottom, QStringLiteral("0"));
    painter.setPen(kSecondsColour);
    const QRect rightLabels(plot.right() + 4, plot.top(), kRightRoom - 4, plot.height());
    painter.drawText(rightLabels, Qt::AlignLeft | Qt::AlignTop,
                     QStringLiteral("%1 秒").arg(longest));
    painter.drawText(rightLabels, Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("0"));

    // Bars, a drop in red.
    for (size_t i = 0; i < points.size(); ++i) {
        const bool dropped = i < history_.drops.size() && history_.drops[i].has_value();
        // The bars are filled before antialiasing is turned on, so their edges stay sharp while
        // the line and dots after them are smoothed.
        painter.fillRect(BarRect(i), dropped ? kDropColour : kBarColour);
    }
    // Durations as a line with a dot per backup.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kSecondsColour, 2));
    for (size_t i = 1; i < points.size(); ++i)
        painter.drawLine(SecondsPoint(i - 1), SecondsPoint(i));
    painter.setBrush(kSecondsColour);
    for (size_t i = 0; i < points.size(); ++i) painter.drawEllipse(SecondsPoint(i), 3, 3);

    // Dates under the bars, as many as fit.
    painter.setPen(palette().color(QPalette::WindowText));
    const int labelWidth = fontMetrics().horizontalAdvance(QStringLiteral("00/00")) + 8;
    const double slot = double(plot.width()) / double(points.size());
    // Only every step-th bar gets a date, so neighbouring labels cannot overlap. Example: labels
    // 40 pixels wide over 15-pixel slots give 40 / 15 truncated to 2, plus 1, so every third bar
    // is dated; a slot wider than a label dates every bar.
    const size_t step = std::max<size_t>(1, size_t(labelWidth / slot) + 1);
    for (size_t i = 0; i < points.size(); i += step) {
        const int x = BarRect(i).center().x();
        painter.drawText(QRect(x - labelWidth / 2, plot.bottom() + 4, labelWidth, kBottomRoom - 4),
                         Qt::AlignHCenter | Qt::AlignTop, DayText(points[i].end));
    }
}

// Handles only tooltips, searching the bars from the left for the one whose column holds the
// pointer.
bool SizeChart::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QRect plot = Plot();
        for (size_t i = 0; i < history_.points.size(); ++i) {
            const QRect bar = BarRect(i);
            // The whole column above a bar counts, so a low bar is easy to point at.
            if (help->pos().x() >= bar.left() && help->pos().x() <= bar.right() &&
                help->pos().y() >= plot.top() && help->pos().y() <= plot.bottom()) {
                QToolTip::showText(help->globalPos(), BarText(i), this);
                return true;
            }
        }
        // Off every bar the tooltip is hidden and true is returned, so QWidget's own tooltip
        // handling does not run.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

FmSizeChart::FmSizeChart(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fmSizeChart"));
    setWindowTitle(Q(kChartCaption));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(MingFont(12));
    lblEntry_ = new QLabel(this);
    lblEntry_->setObjectName(QStringLiteral("lblEntry"));
    picChart_ = new SizeChart(this);
    auto* legend = new QLabel(this);
    legend->setObjectName(QStringLiteral("lblLegend"));
    legend->setTextFormat(Qt::RichText);
    legend->setText(QStringLiteral("<span style='color:%1'>■</span> 已驗證備份檔大小　"
                                   "<span style='color:%2'>■</span> 大小異常　"
                                   "<span style='color:%3'>●</span> 備份秒數")
                        .arg(SizeChart::kBarColour.name(), SizeChart::kDropColour.name(),
                             SizeChart::kSecondsColour.name()));
    cmdExit_ = new QPushButton(QStringLiteral("離開"), this);
    cmdExit_->setObjectName(QStringLiteral("cmdExit"));
    // The exit button only accepts; the chart's history stays in place until it is next replaced.
    connect(cmdExit_, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblEntry_);
    layout->addWidget(picChart_, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(legend, 1);
    bottom->addWidget(cmdExit_);
    layout->addLayout(bottom);
    resize(Px(10200), Px(5400));
}

void FmSizeChart::ShowHistory(const std::string& type, const std::string& name, SizeHistory history,
                              int percent) {
    // The label is elided to the dialog's width at this moment, less 24 pixels, before CenterForm
    // and ExecModal run.
    const QString entry = Q(type) + QLatin1Char(' ') + Q(name);
    // A long Access path gives way in the middle; the whole of it is the tooltip.
    lblEntry_->setText(lblEntry_->fontMetrics().elidedText(entry, Qt::ElideMiddle, width() - 24));
    lblEntry_->setToolTip(entry);
    picChart_->SetHistory(std::move(history), percent);
    CenterForm(this);
    ExecModal(this);
}

}  // namespace vorlund::gui
