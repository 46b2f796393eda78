// Every modal window of the program runs its loop through ExecModal. A test queues what the
// operator does in the next modal window (click a button, type keys); the action runs on the
// real window as soon as its loop is up, so no test waits on a timer or a sleep.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QDialog;
class QWidget;

namespace vorlund::gui {

using ModalAction = std::function<void(QWidget* window)>;

void QueueModalAction(ModalAction action);
size_t PendingModalActions();
void ClearModalActions();

// In strict mode a modal window with no queued action is not shown: it is answered with
// Rejected at once and its name and caption are noted, so an unexpected box cannot hang a run.
void SetModalStrict(bool strict);
const QStringList& UnexpectedModals();
void ClearUnexpectedModals();

// Shows `dialog` modally (or answers it as above) and returns its result.
int ExecModal(QDialog* dialog);

}  // namespace vorlund::gui
