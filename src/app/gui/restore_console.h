// A console window of the program's own: runs a process (the restore script) and shows its
// output as it comes, for desktops where no terminal program can show it.
#pragma once

#include <QDialog>
#include <QProcess>

#include "platform/platform.h"

class QPlainTextEdit;
class QPushButton;

namespace vorlund::gui {

class RestoreConsole : public QDialog {
    Q_OBJECT
  public:
    explicit RestoreConsole(QWidget* parent = nullptr);
    ~RestoreConsole() override;

    // Starts the process (argument vector, environment changes, working folder; no input)
    // and returns at once. False when it could not be started.
    bool Start(const platform::ProcessSpec& launch);
    // Blocks until the process has ended (used where nothing else should run meanwhile).
    void WaitForEnd();
    QString Output() const;
    bool Running() const { return process_.state() != QProcess::NotRunning; }
    int ExitCode() const { return exitCode_; }

  signals:
    void ended(int exitCode);

  private:
    void Drain();

    QProcess process_;
    QPlainTextEdit* txtConsole_;
    QPushButton* cmdClose_;
    int exitCode_ = -1;
};

}  // namespace vorlund::gui
