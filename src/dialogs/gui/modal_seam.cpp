#include "dialogs/gui/modal_seam.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <deque>

namespace vorlund::gui {
namespace {
std::deque<ModalAction>& Queue() {
    // Never destroyed, like every store the program keeps for its whole run.
    static std::deque<ModalAction>* const queue = new std::deque<ModalAction>;
    return *queue;
}
bool gStrict = false;
QStringList& Unexpected() {
    static QStringList* const list = new QStringList;
    return *list;
}
}  // namespace

void QueueModalAction(ModalAction action) { Queue().push_back(std::move(action)); }
size_t PendingModalActions() { return Queue().size(); }
void ClearModalActions() { Queue().clear(); }
void SetModalStrict(bool strict) { gStrict = strict; }
const QStringList& UnexpectedModals() { return Unexpected(); }
void ClearUnexpectedModals() { Unexpected().clear(); }

int ExecModal(QDialog* dialog) {
    if (!Queue().empty()) {
        ModalAction action = std::move(Queue().front());
        Queue().pop_front();
        QPointer<QDialog> target(dialog);
        QTimer::singleShot(0, dialog, [target, action] {
            if (target) action(target);
        });
    } else if (gStrict) {
        Unexpected().append(dialog->objectName() + QStringLiteral(": ") + dialog->windowTitle());
        return QDialog::Rejected;
    }
    dialog->setWindowModality(Qt::ApplicationModal);
    return dialog->exec();
}

}  // namespace vorlund::gui
