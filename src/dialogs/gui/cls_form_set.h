// Per-window display settings: the window they serve, whether it stays above all others, and a
// snapping distance that is only stored.
#pragma once

#include <QPointer>
#include <QWidget>

namespace vorlund::gui {

class ClsFormSet {
  public:
    ClsFormSet();

    QWidget* ParentForm() const { return parent_; }
    // Setting the window applies nothing; set AlwaysOnTop afterwards for that.
    void SetParentForm(QWidget* form) { parent_ = form; }

    bool AlwaysOnTop() const { return alwaysOnTop_; }
    // Stored always; applied at once when a window is set, which keeps its place and size.
    void SetAlwaysOnTop(bool onTop);

    int SnapDistance() const { return snapDistance_; }  // twips

  private:
    QPointer<QWidget> parent_;
    bool alwaysOnTop_ = false;
    int snapDistance_;
};

}  // namespace vorlund::gui
