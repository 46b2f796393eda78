// The confirm window: a message, an optional list and one or two buttons. One shared instance,
// hidden (never destroyed) after each answer, so its list and captions stay for the next call.
#pragma once

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;
class QFrame;

namespace vorlund::gui {

// A recordset to show in the list: field names and one value list per record (a null value
// is an empty optional).
struct ListRecords {
    std::vector<std::string> fields;
    std::vector<std::vector<std::optional<std::string>>> records;
};

class FrmSure : public QDialog {
    Q_OBJECT
  public:
    explicit FrmSure(QWidget* parent = nullptr);

    // True when the operator pressed cmdOK. `answerMode` "N" (any case) shows OK alone,
    // anything else OK and Cancel. The close box answers as Cancel.
    bool ShowMsg(const std::string& msg, const std::string& title, const std::string& answerMode,
                 const ListRecords* records, const std::string& okTitle,
                 const std::string& cancelTitle, bool shortSize);

    void PickRST(const ListRecords& records);
    void SetList(int fixedCols, int fixedRows, double fontSize);
    void AddLine(const std::string& line);
    void ClearMsgFrom();

    bool Answer() const { return answer_; }
    // Lays out the panels and buttons for the current height and answer mode (ShowMsg does it).
    void Arrange(bool twoButtons);

  protected:
    void reject() override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void AutoSizeList();

    QFrame* ela1_;
    QLabel* elaMsg_;
    QFrame* elaList_;
    QTableWidget* fgList_;
    QFrame* elaSure_;
    QPushButton* cmdOK_;
    QPushButton* cmdCancel_;
    bool answer_ = false;
    bool twoButtons_ = true;
};

FrmSure& frmSure();

// The two ways the program calls it: a message with OK ("N") and a question with OK and Cancel
// ("Y"), both titled "訊息視窗" with the captions "確定" and "取消".
void SureMessage(const std::string& msg);
bool SureQuestion(const std::string& msg);

}  // namespace vorlund::gui
