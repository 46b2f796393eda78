/*
 * Runs one child process in a dialog and shows its output in a read-only text area. stdout and
 * stderr are merged, and standard input comes from the null device. readyRead feeds Drain. On
 * finish, the last output is drained, the exit code recorded, Close enabled and `ended` emitted.
 * Start returns once the process is running, and WaitForEnd blocks until it ends. Closing only
 * hides the dialog, so Output and ExitCode stay readable afterwards.
 */
#include "app/gui/restore_console.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "util/gui/window_helpers.h"

namespace vorlund::gui {

RestoreConsole::RestoreConsole(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmRestoreConsole"));
    setWindowTitle(QStringLiteral("還原ZEL資料庫(PG)"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(720, 420);
    txtConsole_ = new QPlainTextEdit(this);
    txtConsole_->setObjectName(QStringLiteral("txtConsole"));
    txtConsole_->setReadOnly(true);
    QFont mono = NamedFont(QStringLiteral("Monospace"), 10);
    mono.setStyleHint(QFont::TypeWriter);
    txtConsole_->setFont(mono);
    txtConsole_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: black; color: #C0C0C0; }"));
    cmdClose_ = new QPushButton(QStringLiteral("關閉"), this);
    cmdClose_->setObjectName(QStringLiteral("cmdClose"));
    // Close stays disabled until the process ends or fails to start.
    cmdClose_->setEnabled(false);
    connect(cmdClose_, &QPushButton::clicked, this, &QDialog::hide);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(txtConsole_, 1);
    layout->addWidget(cmdClose_, 0, Qt::AlignRight);

    process_.setProcessChannelMode(QProcess::MergedChannels);
    // A script that asks for input reads end-of-file instead of waiting forever.
    process_.setStandardInputFile(QProcess::nullDevice());
    connect(&process_, &QProcess::readyRead, this, &RestoreConsole::Drain);
    connect(&process_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        // Reads any output left before the exit line is written, so the exit line comes last.
        Drain();
        // A crash reports 128 whatever code Qt gives.
        exitCode_ = status == QProcess::NormalExit ? code : 128;
        txtConsole_->appendPlainText(QStringLiteral("\n[結束代碼 %1]").arg(exitCode_));
        cmdClose_->setEnabled(true);
        emit ended(exitCode_);
    });
}

RestoreConsole::~RestoreConsole() {
    // A restore left running when the window goes is allowed to finish on its own.
    if (process_.state() != QProcess::NotRunning) {
        // Disconnecting stops the output and finish handlers from touching widgets that are being
        // destroyed while the wait runs unbounded.
        process_.disconnect(this);
        process_.waitForFinished(-1);
    }
}

bool RestoreConsole::Start(const platform::ProcessSpec& launch) {
    // With no program to run, the console is left untouched.
    if (launch.argv.empty()) return false;
    // Starts from the current environment, removes names, then sets names, so a name in both lists
    // ends up set.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const std::string& name : launch.unsetEnv) env.remove(Q(name));
    for (const auto& [name, value] : launch.setEnv) env.insert(Q(name), Q(value));
    process_.setProcessEnvironment(env);
    if (!launch.workDir.empty()) process_.setWorkingDirectory(Q(launch.workDir));
    QStringList args;
    for (size_t i = 1; i < launch.argv.size(); ++i) args << Q(launch.argv[i]);
    // Stays -1 until the finish handler records the real code.
    exitCode_ = -1;
    txtConsole_->clear();
    process_.start(Q(launch.argv[0]), args);
    // On failure, the reason is shown and Close is enabled so the window can be dismissed.
    if (!process_.waitForStarted()) {
        txtConsole_->appendPlainText(process_.errorString());
        cmdClose_->setEnabled(true);
        return false;
    }
    return true;
}

void RestoreConsole::WaitForEnd() {
    // Waits without a time limit.
    if (process_.state() != QProcess::NotRunning) process_.waitForFinished(-1);
}

void RestoreConsole::Drain() {
    const QByteArray bytes = process_.readAll();
    if (bytes.isEmpty()) return;
    // Moving to the end first appends there even if the user clicked elsewhere in the text; moving
    // again keeps the newest output in view.
    txtConsole_->moveCursor(QTextCursor::End);
    txtConsole_->insertPlainText(QString::fromLocal8Bit(bytes));
    txtConsole_->moveCursor(QTextCursor::End);
}

// Includes the exit-code line once the process has ended.
QString RestoreConsole::Output() const { return txtConsole_->toPlainText(); }

}  // namespace vorlund::gui
