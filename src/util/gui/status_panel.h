// The status panel of the main window and the entry dialog: a text over a flood bar (the
// share of the panel filled with colour); a click clears the text.
#pragma once

#include <QFrame>

namespace vorlund::gui {

class StatusPanel : public QFrame {
    Q_OBJECT
  public:
    explicit StatusPanel(QWidget* parent = nullptr);
    QString Text() const { return text_; }
    int Flood() const { return flood_; }
    void SetText(const QString& text);
    void SetFlood(int percent);

  signals:
    void clicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QString text_;
    int flood_ = 0;
};

}  // namespace vorlund::gui
