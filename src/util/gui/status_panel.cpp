#include "util/gui/status_panel.h"

#include <QMouseEvent>
#include <QPainter>

namespace vorlund::gui {

StatusPanel::StatusPanel(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setMinimumHeight(22);
    setAccessibleName(QStringLiteral("elaMsg"));
}

void StatusPanel::SetText(const QString& text) {
    text_ = text;
    setToolTip(text);
    update();
}

void StatusPanel::SetFlood(int percent) {
    flood_ = std::clamp(percent, 0, 100);
    update();
}

void StatusPanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter p(this);
    const QRect inner = contentsRect();
    if (flood_ > 0) {
        QRect bar = inner;
        bar.setWidth(inner.width() * flood_ / 100);
        p.fillRect(bar, QColor(0x00, 0x80, 0xFF));
    }
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(inner.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, text_);
}

void StatusPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        SetText(QString());
        emit clicked();
    }
    QFrame::mousePressEvent(event);
}

}  // namespace vorlund::gui
