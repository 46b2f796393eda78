// An entry's size history as a small chart: its last verified backups' sizes as bars, oldest on
// the left, a drop below the usual size in red, and how long each took as a line. It draws what
// `vorlund --history` prints (ShownSizeHistory); the window only paints it.
#pragma once

#include <QDialog>
#include <QWidget>
#include <string>

#include "backup/size_history.h"

class QLabel;
class QPushButton;

namespace vorlund::gui {

class SizeChart : public QWidget {
    Q_OBJECT
  public:
    explicit SizeChart(QWidget* parent = nullptr);
    // `percent`: ShrinkAlertPercent, named in a dropped bar's tooltip.
    void SetHistory(SizeHistory history, int percent);
    const SizeHistory& History() const { return history_; }
    // Bar `i` as drawn, in the chart's pixels (at least one pixel high).
    QRect BarRect(size_t i) const;
    // The tooltip of bar `i`: its time, size and duration, and a drop's usual size.
    QString BarText(size_t i) const;

    static const QColor kBarColour;
    static const QColor kDropColour;
    static const QColor kSecondsColour;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    QRect Plot() const;
    QPoint SecondsPoint(size_t i) const;

    SizeHistory history_;
    int percent_ = 0;
};

// "備份檔大小記錄": the entry, the chart and its legend, and "離開". One window, reused.
class FmSizeChart : public QDialog {
    Q_OBJECT
  public:
    explicit FmSizeChart(QWidget* parent = nullptr);
    // Shows the history of the entry `type` `name` modally.
    void ShowHistory(const std::string& type, const std::string& name, SizeHistory history,
                     int percent);
    SizeChart* Chart() const { return picChart_; }

  private:
    QLabel* lblEntry_;
    SizeChart* picChart_;
    QPushButton* cmdExit_;
};

}  // namespace vorlund::gui
