#include "util/gui/window_helpers.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QScreen>
#include <QStyle>
#include <QTextLayout>
#include <QTimer>
#include <QTranslator>
#include <QWidget>
#include <algorithm>
#include <optional>

namespace vorlund::gui {

QRect WorkArea(const QRect& screen, const QRect& available) {
    QRect area = available.isValid() ? available.intersected(screen) : screen;
    if (area.isEmpty()) area = screen;
    area.setBottom(std::min(area.bottom(), screen.bottom() - Px(kTaskBarTwips)));
    return area;
}

QPoint CentredPosition(const QRect& area, const QSize& outer) {
    return {std::max(area.left(), area.left() + (area.width() - outer.width()) / 2),
            std::max(area.top(), area.top() + (area.height() - outer.height()) / 2)};
}

QPoint BottomRightPosition(const QRect& area, const QSize& outer) {
    return {std::max(area.left(), area.left() + area.width() - outer.width()),
            std::max(area.top(), area.top() + area.height() - outer.height())};
}

namespace {
enum class Placement { Centred, BottomRight };

QRect FormWorkArea(const QWidget* form) {
    QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    if (!screen) return QRect(0, 0, 1024, 768);
    return WorkArea(screen->geometry(), screen->availableGeometry());
}

// The frame the window manager drew around `w`; none before it is shown and framed.
QMargins OwnFrame(const QWidget* w) {
    if (!w->isVisible()) return {};
    const QRect outer = w->frameGeometry();
    const QRect inner = w->geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                    outer.right() - inner.right(), outer.bottom() - inner.bottom());
}

// The frame last seen on a window placed here: the window manager frames the program's windows
// alike, so it is the best guess for a window not framed yet.
std::optional<QMargins>& LastFrameSeen() {
    static std::optional<QMargins> frame;
    return frame;
}

QMargins ExpectedFrame(const QWidget* form) {
    const QMargins own = OwnFrame(form);
    if (!own.isNull()) return own;
    if (LastFrameSeen()) return *LastFrameSeen();
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) return {};
    return QMargins(0, form->style()->pixelMetric(QStyle::PM_TitleBarHeight), 0, 0);
}

void MoveTo(QWidget* form, Placement placement, const QMargins& frame) {
    const QRect area = FormWorkArea(form);
    const QSize outer = form->size().grownBy(frame);
    // move() places the frame's corner.
    form->move(placement == Placement::Centred ? CentredPosition(area, outer)
                                               : BottomRightPosition(area, outer));
}

// Places its window again once the window manager has framed it: the frame is known only after
// the window is shown, and then only when the window manager has reparented it, which the
// window learns from a move.
class FramePlacer : public QObject {
  public:
    explicit FramePlacer(QWidget* form) : QObject(form), form_(form) {
        setObjectName(QStringLiteral("FramePlacer"));
        form->installEventFilter(this);
    }

    void Place(Placement placement) {
        placement_ = placement;
        frame_ = ExpectedFrame(form_);
        pending_ = true;
        MoveTo(form_, placement_, frame_);
        Settle();
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == form_ && pending_) {
            switch (event->type()) {
                case QEvent::Show:
                    // Where the platform knows the frame at once, nothing waits for a move.
                    Settle();
                    [[fallthrough]];
                case QEvent::Move:
                case QEvent::Resize:
                    // After the event is handled, when the frame geometry is up to date.
                    QTimer::singleShot(0, this, [this] { Settle(); });
                    break;
                case QEvent::Hide:
                    pending_ = false;
                    break;
                default:
                    break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    void Settle() {
        if (!pending_ || !form_->isVisible()) return;
        const QMargins own = OwnFrame(form_);
        // Not framed yet (or never: no window manager, or a platform without frames).
        if (own.isNull()) return;
        LastFrameSeen() = own;
        if (own != frame_) {
            frame_ = own;
            MoveTo(form_, placement_, frame_);
        }
        // Placed with its own frame: from here on the window is the operator's to move.
        pending_ = false;
    }

    QWidget* form_;
    Placement placement_ = Placement::Centred;
    QMargins frame_;
    bool pending_ = false;
};

void Place(QWidget* form, Placement placement) {
    if (!form) return;
    auto* placer =
        form->findChild<FramePlacer*>(QStringLiteral("FramePlacer"), Qt::FindDirectChildrenOnly);
    if (!placer) placer = new FramePlacer(form);
    placer->Place(placement);
}
}  // namespace

void CenterForm(QWidget* form) { Place(form, Placement::Centred); }

void PlaceFormBottomRight(QWidget* form) { Place(form, Placement::BottomRight); }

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

void PrepareApplication(const QString& programTitle) {
    // The name, not the display name: a display name would be added to every window's caption.
    QCoreApplication::setApplicationName(programTitle);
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
