#include "dialogs/gui/cls_form_set.h"

#include "util/gui/window_helpers.h"

namespace vorlund::gui {

ClsFormSet::ClsFormSet() : snapDistance_(10 * kTwipsPerPixel) {}

void ClsFormSet::SetAlwaysOnTop(bool onTop) {
    alwaysOnTop_ = onTop;
    if (!parent_) return;
    QWidget* w = parent_;
    if (w->testAttribute(Qt::WA_WState_Created) &&
        w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop)
        return;
    // Changing a window flag hides a shown window; put it back where it was.
    const bool wasVisible = w->isVisible();
    const QRect place = w->geometry();
    w->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    w->setGeometry(place);
    if (wasVisible) w->show();
}

}  // namespace vorlund::gui
