// The timed message windows: a message that closes by itself after a number of seconds,
// beeping once a second until then, or at once on any key or click. frmMsg is shown modally
// (ShowMsg) or without blocking above all other windows (ShowGo); frmTopMsg is always on top
// and modal. Each exists once.
#pragma once

#include <QDialog>
#include <string>

#include "dialogs/gui/cls_form_set.h"

class QFrame;
class QLabel;
class QPlainTextEdit;
class QTimer;

namespace vorlund::gui {

inline constexpr int kDefaultMsgSeconds = 3;

class TimedMsgWindow : public QDialog {
    Q_OBJECT
  public:
    // `topMost`: frmTopMsg, which makes itself top-most at load.
    TimedMsgWindow(const QString& name, int widthTwips, int heightTwips, bool topMost);

    // Modal; returns when the window closes.
    void ShowMsg(const std::string& msg, int seconds = kDefaultMsgSeconds);
    // frmMsg only: shows above all windows and returns at once; keys and clicks are taken
    // from the first tick on.
    void ShowGo(const std::string& msg, int seconds = kDefaultMsgSeconds);

    int Seconds() const { return seconds_; }
    int Ticks() const { return ticks_; }
    QTimer* Timer() const { return timer1_; }
    const ClsFormSet& FormSet() const { return formSet_; }

  public slots:
    // One second has passed.
    void Tick();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

  private:
    void Start(const std::string& msg, int seconds);
    void CloseMsg();

    bool topMost_;
    QFrame* frame1_;
    QPlainTextEdit* txtMsg_;
    QLabel* lblCustName_;
    QLabel* lblMsg_;
    QLabel* imgLogo_;
    QTimer* timer1_;
    int seconds_ = kDefaultMsgSeconds;
    int ticks_ = 0;
    ClsFormSet formSet_;
};

TimedMsgWindow& frmMsg();
TimedMsgWindow& frmTopMsg();

}  // namespace vorlund::gui
