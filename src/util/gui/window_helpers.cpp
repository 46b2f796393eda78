#include "util/gui/window_helpers.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QScreen>
#include <QStyle>
#include <QTextLayout>
#include <QTranslator>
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

namespace {
// The frame the window manager puts around a top-level window: the form's own once it has one,
// else the one of a window already shown, else a title bar as the style draws it.
QMargins FrameMargins(QWidget* form) {
    auto margins = [](const QWidget* w) {
        const QRect outer = w->frameGeometry();
        const QRect inner = w->geometry();
        return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                        outer.right() - inner.right(), outer.bottom() - inner.bottom());
    };
    if (form->isVisible() && !margins(form).isNull()) return margins(form);
    for (QWidget* other : QApplication::topLevelWidgets()) {
        if (other == form || !other->isVisible() || other->isMinimized()) continue;
        if (!margins(other).isNull()) return margins(other);
    }
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) return {};
    return QMargins(0, form->style()->pixelMetric(QStyle::PM_TitleBarHeight), 0, 0);
}
}  // namespace

void PlaceFormBottomRight(QWidget* form) {
    if (!form) return;
    const QRect area = ScreenArea(form);
    const QMargins frame = FrameMargins(form);
    const QSize size = form->size().grownBy(frame);
    // move() places the frame's corner.
    form->move(area.left() + area.width() - size.width(),
               area.top() + area.height() - size.height() - Px(kTaskBarTwips));
}

void InstallChineseFontSubstitutes() {
    static bool done = false;
    if (done) return;
    done = true;
    const QStringList ming = {QString::fromUtf8(kMingSubstitute), QString::fromUtf8(kMingFallback),
                              QStringLiteral("AR PL UMing TW MBE"),
                              QStringLiteral("AR PL UMing HK")};
    QFont::insertSubstitutions(QStringLiteral("新細明體"), ming);
    QFont::insertSubstitutions(QStringLiteral("細明體"), ming);
    QFont::insertSubstitutions(QStringLiteral("PMingLiU"), ming);
    QFont::insertSubstitutions(QStringLiteral("MingLiU"), ming);
}

QStringList WrappedLines(const QString& text, const QFont& font, int width) {
    QStringList out;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            out << paragraph.mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
        if (paragraph.isEmpty() && out.isEmpty()) out << QString();
    }
    return out;
}

namespace {
bool HasLoneCharacter(const QStringList& lines) {
    for (const QString& line : lines) {
        if (line.trimmed().size() == 1) return true;
    }
    return false;
}
}  // namespace

int NoLoneCharacterWidth(const QString& text, const QFont& font, int maxWidth) {
    const int needed = static_cast<int>(WrappedLines(text, font, maxWidth).size());
    // A one-character message (or paragraph) is alone whatever the width.
    for (int lines = needed; lines <= needed + 1; ++lines) {
        int best = 0;
        for (int width = maxWidth; width >= maxWidth / 4 && width > 0; width -= 2) {
            const QStringList wrapped = WrappedLines(text, font, width);
            if (wrapped.size() > lines) break;
            if (wrapped.size() == lines && !HasLoneCharacter(wrapped)) best = width;
        }
        if (best > 0) return best;
    }
    return maxWidth;
}

bool InstallQtTranslations() {
    static QTranslator* translator = nullptr;
    if (translator) return true;
    auto* candidate = new QTranslator(QCoreApplication::instance());
    const QStringList folders = {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                                 QStringLiteral("/usr/share/qt6/translations")};
    for (const QString& folder : folders) {
        for (const char* name : {"qtbase_zh_TW", "qt_zh_TW"}) {
            if (candidate->load(QLatin1String(name), folder)) {
                QCoreApplication::installTranslator(candidate);
                translator = candidate;
                return true;
            }
        }
    }
    delete candidate;
    return false;
}

void PrepareApplication() {
    InstallQtTranslations();
    InstallChineseFontSubstitutes();
    QApplication::setFont(MingFont(12));
}

QFont NamedFont(const QString& family, double points, bool bold) {
    InstallChineseFontSubstitutes();
    QFont font(family);
    // Latin faces fall back to the Ming face too, so Chinese text inside them is Traditional.
    font.setFamilies(
        {family, QString::fromUtf8(kMingSubstitute), QString::fromUtf8(kMingFallback)});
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
