/*
 * Draws one month as a six-by-seven grid of days and lets the operator move between months and
 * pick a day. DoCalendar builds month_ from a date, then fills the grid, the month title and
 * lblDate_. The arrows call MoveMonth, which reads the date back from lblDate_ and redraws a month
 * earlier or later. A click, or Enter, goes to PickCell with a row counted from 1; PickCell stores
 * the picked date in tag_ and hides the window. PickDate clears tag_, shows the window modally
 * and, when tag_ was set, turns it into DATEPICKED. The one instance from frmFgDate() is reused
 * and keeps the month last shown.
 */
#include "baselib/gui/frm_fg_date.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <cstdio>

#include "dialogs/gui/modal_seam.h"
#include "shell_base/error_log.h"
#include "shell_base/globals.h"
#include "util/gui/window_helpers.h"
#include "util/run_error.h"

namespace vorlund::gui {

namespace {

const QColor kBlue(0x00, 0x00, 0xFF);
const QColor kYellow(0xFF, 0xFF, 0x00);
const QColor kMagenta(0xFF, 0x00, 0xFF);
const QColor kLightCyan(0x80, 0xFF, 0xFF);
const QColor kArrowFace(0xE0, 0xE0, 0xE0);

// Sets both the text colour and the background, and turns on autofill, without which a label's
// background colour is not painted.
void Colour(QWidget* w, const QColor& text, const QColor& back) {
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, text);
    pal.setColor(QPalette::Window, back);
    w->setPalette(pal);
}

// The month arrows carry their own colours: left to the window's (white text on blue) they are
// drawn white on the light button face that most styles and palettes give a tool button.
void ArrowColours(QToolButton* arrow) {
    QPalette pal = arrow->palette();
    for (QPalette::ColorRole face : {QPalette::Button, QPalette::Window, QPalette::Base})
        pal.setColor(face, kArrowFace);
    for (QPalette::ColorRole ink : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text})
        pal.setColor(ink, Qt::black);
    arrow->setPalette(pal);
    arrow->setAutoFillBackground(true);
}

// The year is padded to four digits and the month and day to two, joined by slashes. MoveMonth
// parses this text back from lblDate_.
std::string DateText(const Date& d) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d", d.year, d.month, d.day);
    return text;
}

}  // namespace

FrmFgDate::FrmFgDate(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmFgDate"));
    setWindowTitle(QStringLiteral("選取日期"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(Px(7050), Px(5145));
    Colour(this, Qt::white, kBlue);

    const int w = width();
    imgPrev_ = new QToolButton(this);
    imgPrev_->setObjectName(QStringLiteral("imgPrev"));
    imgPrev_->setArrowType(Qt::LeftArrow);
    imgPrev_->setGeometry(8, 8, 36, 36);
    ArrowColours(imgPrev_);

    label1_ = new QLabel(this);
    label1_->setObjectName(QStringLiteral("Label1"));
    label1_->setFont(NamedFont(QStringLiteral("Tahoma"), 18, true));
    label1_->setAlignment(Qt::AlignCenter);
    Colour(label1_, kYellow, kBlue);
    // Leaves room at the left for the previous arrow, and at the right for the next arrow and 離開.
    label1_->setGeometry(52, 6, w - 52 - 150, 40);

    imgNext_ = new QToolButton(this);
    imgNext_->setObjectName(QStringLiteral("imgNext"));
    imgNext_->setArrowType(Qt::RightArrow);
    // Placed just right of the title label, so it follows that label's width.
    imgNext_->setGeometry(label1_->geometry().right() + 8, 8, 36, 36);
    ArrowColours(imgNext_);

    cmdExit_ = new QPushButton(QStringLiteral("離開"), this);
    cmdExit_->setObjectName(QStringLiteral("cmdExit"));
    cmdExit_->setGeometry(w - 88, 8, 80, 36);
    cmdExit_->setAutoDefault(false);

    lblDate_ = new QLabel(this);
    lblDate_->setObjectName(QStringLiteral("lblDate"));
    lblDate_->setFont(NamedFont(QStringLiteral("Tahoma"), 12));
    lblDate_->setAlignment(Qt::AlignCenter);
    Colour(lblDate_, kMagenta, kLightCyan);
    // Holds the date the arrows move from: the date last drawn, or the day last picked.
    lblDate_->setGeometry(52, 50, w - 104, 24);

    // Six week rows of seven days; the header row carries the column titles.
    fgCal_ = new QTableWidget(6, 7, this);
    fgCal_->setObjectName(QStringLiteral("fgCal"));
    fgCal_->verticalHeader()->hide();
    fgCal_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fgCal_->setSelectionMode(QAbstractItemView::SingleSelection);
    fgCal_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fgCal_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fgCal_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    fgCal_->horizontalHeader()->setSectionsClickable(false);  // the title row picks nothing
    fgCal_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Lets SizeCells give rows less than the style's default minimum height.
    fgCal_->verticalHeader()->setMinimumSectionSize(1);
    fgCal_->setGeometry(4, 80, w - 8, height() - 84);

    // Key preview: Enter on a day reaches the window first.
    fgCal_->installEventFilter(this);
    connect(fgCal_, &QTableWidget::cellClicked, this, [this](int row, int column) {
        // The grid's rows start at 0, month_'s rows at 1.
        TrapErrors("fgCal_Click", ErrorReport::Box, [&] { PickCell(row + 1, column); });
    });
    connect(imgPrev_, &QToolButton::clicked, this, [this] { MoveMonth(-1, "imgPrev_Click"); });
    connect(imgNext_, &QToolButton::clicked, this, [this] { MoveMonth(1, "imgNext_Click"); });
    connect(cmdExit_, &QPushButton::clicked, this, [this] { hide(); });

    // The window opens on today's month before it is first shown.
    DoCalendar(Today());
}

void FrmFgDate::reject() {
    // Escape and the close box press 離開.
    cmdExit_->click();
}

void FrmFgDate::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Refits rows and columns whenever the window size changes.
    SizeCells();
}

void FrmFgDate::DoCalendar(const Date& date) {
    TrapErrors("DoCalendar", ErrorReport::Box, [&] {
        month_ = BuildCalendarMonth(date);
        lblDate_->setText(Q(DateText(date)));
        // Drops the previous month's day items, so cells without a day stay blank.
        fgCal_->clearContents();
        QStringList titles;
        for (const QString& title : Q(kCalendarTitleRow).split(QLatin1Char('|'))) {
            // A leading '^' on a title is dropped before the title is shown.
            titles << (title.startsWith(QLatin1Char('^')) ? title.mid(1) : title);
        }
        fgCal_->setHorizontalHeaderLabels(titles);
        for (int c = 0; c < 7; ++c) {
            fgCal_->horizontalHeaderItem(c)->setTextAlignment(Qt::AlignCenter);
        }
        fgCal_->setProperty("tag", Q(month_.Tag()));
        for (int row = 1; row <= 6; ++row) {
            for (int column = 0; column < 7; ++column) {
                const int day = month_.DayAt(row, column);
                // 0 marks a cell outside the month; that cell gets no item.
                if (day == 0) continue;
                auto* item = new QTableWidgetItem(QString::number(day));
                item->setTextAlignment(Qt::AlignCenter);
                fgCal_->setItem(row - 1, column, item);
            }
        }
        label1_->setText(Q(CalendarTitle(month_.year, month_.month, gCalendar)));
        SizeCells();
        // Selects the day the month was built for; selectedRow counts from 1.
        fgCal_->setCurrentCell(month_.selectedRow - 1, month_.selectedColumn);
    });
}

void FrmFgDate::SizeCells() {
    // Nothing to size before the grid exists or before DoCalendar has built a month (year still
    // 0).
    if (!fgCal_ || month_.year == 0) return;
    // The area below the title row, from the grid's own size: the viewport takes its size
    // only once the window is first shown.
    const int frame = 2 * fgCal_->frameWidth();
    const int width = fgCal_->width() - frame;
    const int height = fgCal_->height() - frame - fgCal_->horizontalHeader()->sizeHint().height();
    // Any remainder of the division is left blank: 698 pixels give seven columns of 99.
    for (int c = 0; c < 7; ++c) fgCal_->setColumnWidth(c, width / 7);
    // Every row gets the same height: 300 pixels over 6 shares gives rows of 50.
    const int rowHeight = height / month_.RowShares();
    for (int r = 0; r < 6; ++r) fgCal_->setRowHeight(r, rowHeight);
}

void FrmFgDate::PickCell(int row, int column) {
    const int day = month_.DayAt(row, column);
    if (day == 0) return;  // an empty cell
    // The month's tag and the day give the picked date's text. That text also replaces lblDate_,
    // so the arrows then move from the picked day.
    tag_ = Q(PickedDateText(month_.Tag(), day));
    lblDate_->setText(tag_);
    hide();
}

void FrmFgDate::MoveMonth(int months, const char* label) {
    TrapErrors(label, ErrorReport::Box, [&] {
        auto shown = ParseDate(S(lblDate_->text()));
        // A date that does not parse stops the move; TrapErrors reports the error in a box.
        if (!shown) throw RunError(13, "Type mismatch");
        // The arrows pass -1 or 1.
        DoCalendar(AddMonths(*shown, months));
    });
}

bool FrmFgDate::eventFilter(QObject* watched, QEvent* event) {
    if (watched == fgCal_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Errors are skipped here: a quiet entry, no box.
            BestEffort("fgCal_KeyPress",
                       [&] { PickCell(fgCal_->currentRow() + 1, fgCal_->currentColumn()); });
            // Enter is eaten so the grid does not handle it too.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool FrmFgDate::PickDate(const std::optional<std::string>& date) {
    bool result = false;
    TrapErrors("PickDate", ErrorReport::Box, [&] {
        // Cleared first: leaving by 離開, Escape or the close box keeps it empty, and PickDate
        // answers false.
        tag_.clear();
        if (date) {
            auto d = ParseDate(*date);
            // A date that does not parse falls back to today. With no date given, the month
            // already drawn stays.
            DoCalendar(d ? *d : Today());
        }
        ExecModal(this);
        // No day picked: DATEPICKED keeps its old value.
        if (tag_.isEmpty()) return;
        DATEPICKED = DBDateDisp(S(tag_));
        result = true;
    });
    return result;
}

FrmFgDate& frmFgDate() {
    // Built on first use without a parent and never deleted.
    static FrmFgDate* instance = new FrmFgDate();
    return *instance;
}

}  // namespace vorlund::gui
