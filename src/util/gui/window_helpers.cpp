#include "util/gui/window_helpers.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace vorlund::gui {
namespace {
QRect ScreenArea(QWidget* form) {
    QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}
}  // namespace

void CenterForm(QWidget* form) {
    if (!form) return;
    const QRect area = ScreenArea(form);
    const QSize size = form->frameGeometry().size();
    form->move(area.left() + (area.width() - size.width()) / 2,
               area.top() + (area.height() - size.height() - Px(kTaskBarTwips)) / 2);
}

void PlaceFormBottomRight(QWidget* form) {
    if (!form) return;
    const QRect area = ScreenArea(form);
    const QSize size = form->frameGeometry().size();
    form->move(area.left() + area.width() - size.width(),
               area.top() + area.height() - size.height() - Px(kTaskBarTwips));
}

void InstallChineseFontSubstitutes() {
    static bool done = false;
    if (done) return;
    done = true;
    const QStringList ming = {QStringLiteral("AR PL UMing TW"),
                              QStringLiteral("AR PL UMing TW MBE"),
                              QStringLiteral("AR PL UMing HK")};
    QFont::insertSubstitutions(QStringLiteral("新細明體"), ming);
    QFont::insertSubstitutions(QStringLiteral("細明體"), ming);
    QFont::insertSubstitutions(QStringLiteral("PMingLiU"), ming);
    QFont::insertSubstitutions(QStringLiteral("MingLiU"), ming);
}

QFont NamedFont(const QString& family, double points, bool bold) {
    InstallChineseFontSubstitutes();
    QFont font(family);
    // Latin faces fall back to the Ming face too, so Chinese text inside them is Traditional.
    font.setFamilies({family, QStringLiteral("AR PL UMing TW")});
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

QFont MingFont(double points, bool bold) {
    return NamedFont(QStringLiteral("新細明體"), points, bold);
}

QFont FixedMingFont(double points, bool bold) {
    return NamedFont(QStringLiteral("細明體"), points, bold);
}

}  // namespace vorlund::gui
