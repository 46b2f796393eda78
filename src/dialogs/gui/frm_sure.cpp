#include "dialogs/gui/frm_sure.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>

#include "dialogs/gui/modal_seam.h"
#include "util/gui/window_helpers.h"
#include "util/path_helpers.h"

namespace vorlund::gui {
namespace {
constexpr const char* kMsgWindowTitle = "訊息視窗";
constexpr int kWidthTwips = 6195;
constexpr int kTallTwips = 5910;
constexpr int kShortTwips = 4200;
constexpr int kButtonWTwips = 1875;
constexpr int kButtonHTwips = 615;
constexpr int kBarTwips = 855;
}  // namespace

FrmSure::FrmSure(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmSure"));
    // Fixed dialog border, no minimise or maximise box, not on the task bar.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(MingFont(12));

    ela1_ = new QFrame(this);
    ela1_->setObjectName(QStringLiteral("ela1"));
    ela1_->setFrameShape(QFrame::StyledPanel);
    elaMsg_ = new QLabel(ela1_);
    elaMsg_->setObjectName(QStringLiteral("elaMsg"));
    elaMsg_->setWordWrap(true);
    elaMsg_->setAlignment(Qt::AlignCenter);
    elaMsg_->setFont(MingFont(14.25, true));
    elaMsg_->setTextFormat(Qt::PlainText);

    elaList_ = new QFrame(this);
    elaList_->setObjectName(QStringLiteral("elaList"));
    fgList_ = new QTableWidget(elaList_);
    fgList_->setObjectName(QStringLiteral("fgList"));
    fgList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fgList_->horizontalHeader()->hide();
    fgList_->verticalHeader()->hide();
    elaList_->hide();

    elaSure_ = new QFrame(this);
    elaSure_->setObjectName(QStringLiteral("elaSure"));
    elaSure_->setFrameShape(QFrame::StyledPanel);
    cmdOK_ = new QPushButton(QStringLiteral("確定"), elaSure_);
    cmdOK_->setObjectName(QStringLiteral("cmdOK"));
    cmdCancel_ = new QPushButton(QStringLiteral("取消"), elaSure_);
    cmdCancel_->setObjectName(QStringLiteral("cmdCancel"));
    for (QPushButton* b : {cmdOK_, cmdCancel_}) {
        b->setFont(MingFont(14.25, true));
        b->setFixedSize(Px(kButtonWTwips), Px(kButtonHTwips));
        b->setAutoDefault(false);
    }
    cmdOK_->setDefault(true);
    connect(cmdOK_, &QPushButton::clicked, this, [this] {
        answer_ = true;
        hide();
    });
    connect(cmdCancel_, &QPushButton::clicked, this, [this] {
        answer_ = false;
        hide();
    });
    setFixedSize(Px(kWidthTwips), Px(kTallTwips));
    ClearMsgFrom();
}

void FrmSure::reject() {
    // The close box (and Escape) is the same as Cancel: a question's caller goes on only on OK.
    answer_ = false;
    hide();
}

void FrmSure::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    Arrange(twoButtons_);
}

void FrmSure::Arrange(bool twoButtons) {
    twoButtons_ = twoButtons;
    const int w = width();
    const int barH = Px(kBarTwips);
    const int msgH = height() - barH;
    ela1_->setGeometry(0, 0, w, msgH);
    // The message is wrapped at the narrowest width that needs no extra line and leaves no
    // character alone on a line, and stays centred.
    const int maxW = w - 16;
    const int textW =
        std::min(maxW, NoLoneCharacterWidth(elaMsg_->text(), elaMsg_->font(), maxW) + 2);
    elaMsg_->setGeometry(8 + (maxW - textW) / 2, 8, textW, msgH - 16);
    elaList_->setGeometry(0, msgH / 3, w, msgH - msgH / 3);
    fgList_->setGeometry(4, 4, w - 8, elaList_->height() - 8);
    elaSure_->setGeometry(0, msgH, w, barH);

    const int barW = elaSure_->width();
    const int top = (barH - cmdOK_->height()) / 2;
    if (!twoButtons) {
        cmdCancel_->hide();
        cmdOK_->move((barW - cmdOK_->width()) / 2, top);
    } else {
        cmdCancel_->show();
        const int gap = (barW - cmdOK_->width() - cmdCancel_->width()) / 3;
        cmdOK_->move(gap, top);
        cmdCancel_->move(2 * gap + cmdOK_->width(), top);
    }
}

bool FrmSure::ShowMsg(const std::string& msg, const std::string& title,
                      const std::string& answerMode, const ListRecords* records,
                      const std::string& okTitle, const std::string& cancelTitle, bool shortSize) {
    QCoreApplication::processEvents();
    elaMsg_->setText(Q(msg));
    if (records) PickRST(*records);
    elaList_->setVisible(fgList_->rowCount() >= 1 && fgList_->columnCount() > 1);
    ela1_->setVisible(!TrimText(msg).empty());
    cmdOK_->setText(Q(okTitle));
    cmdCancel_->setText(Q(cancelTitle));
    setWindowTitle(Q(title));
    const bool twoButtons = UpperText(answerMode) != "N";
    const int heightTwips = (fgList_->rowCount() == 0 && shortSize) ? kShortTwips : kTallTwips;
    setFixedSize(Px(kWidthTwips), Px(heightTwips));
    Arrange(twoButtons);
    CenterForm(this);
    (twoButtons ? cmdCancel_ : cmdOK_)->setDefault(false);
    cmdOK_->setDefault(true);
    ExecModal(this);
    return answer_;
}

void FrmSure::PickRST(const ListRecords& records) {
    fgList_->clear();
    fgList_->setColumnCount(1);
    fgList_->setRowCount(0);
    if (records.records.empty()) return;
    fgList_->setRowCount(static_cast<int>(records.fields.size()));
    for (size_t f = 0; f < records.fields.size(); ++f)
        fgList_->setItem(static_cast<int>(f), 0, new QTableWidgetItem(Q(records.fields[f])));
    // The field names form the fixed first column.
    for (size_t r = 0; r < records.records.size(); ++r) {
        const int col = fgList_->columnCount();
        fgList_->setColumnCount(col + 1);
        for (size_t f = 0; f < records.fields.size(); ++f) {
            const auto& value =
                f < records.records[r].size() ? records.records[r][f] : std::nullopt;
            auto* item = new QTableWidgetItem(value ? Q(*value) : QString());
            item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            fgList_->setItem(static_cast<int>(f), col, item);
        }
    }
    AutoSizeList();
}

void FrmSure::SetList(int fixedCols, int fixedRows, double fontSize) {
    // The grid has no fixed cells of its own; the counts are kept as properties for callers.
    fgList_->setProperty("fixedCols", fixedCols);
    fgList_->setProperty("fixedRows", fixedRows);
    QFont font = fgList_->font();
    font.setPointSizeF(fontSize);
    fgList_->setFont(font);
}

void FrmSure::AddLine(const std::string& line) {
    const QStringList fields = Q(line).split(QLatin1Char('\t'));
    fgList_->setColumnCount(static_cast<int>(fields.size()));
    const int row = fgList_->rowCount();
    fgList_->setRowCount(row + 1);
    for (int c = 0; c < fields.size(); ++c)
        fgList_->setItem(row, c, new QTableWidgetItem(fields[c]));
    AutoSizeList();
}

void FrmSure::ClearMsgFrom() {
    elaMsg_->clear();
    fgList_->clear();
    fgList_->setRowCount(0);
    fgList_->setColumnCount(0);
    SetList(0, 0, 12);
}

void FrmSure::AutoSizeList() { fgList_->resizeColumnsToContents(); }

FrmSure& frmSure() {
    static FrmSure* instance = new FrmSure();
    return *instance;
}

void SureMessage(const std::string& msg) {
    frmSure().ShowMsg(msg, kMsgWindowTitle, "N", nullptr, "確定", "取消", false);
}

bool SureQuestion(const std::string& msg) {
    return frmSure().ShowMsg(msg, kMsgWindowTitle, "Y", nullptr, "確定", "取消", false);
}

}  // namespace vorlund::gui
