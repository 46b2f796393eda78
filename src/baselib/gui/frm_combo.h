// frmCombo, the item selection aid: a two-column list (code, description) at the bottom right
// of the screen, filled from a query or a result set; a click on a row picks its code, Escape
// or cmdCancel leave without a pick, cmdBottom pages down by seven rows and from the last page
// back to the top. One shared instance, only hidden.
//
// DropDown shows the list without blocking. Its query runs on the window's connection (gCNT
// unless SetConnection names another), and a pick there writes the code and description into
// the text boxes DropDown was given, as a modal pick does, and is announced by picked().
#pragma once

#include <QDialog>
#include <QPointer>
#include <optional>
#include <string>

#include "baselib/pick_list.h"

class QLineEdit;
class QPushButton;
class QTableWidget;

namespace vorlund {
class Connection;
class Recordset;
}  // namespace vorlund

namespace vorlund::gui {

class FrmCombo : public QDialog {
    Q_OBJECT
  public:
    explicit FrmCombo(QWidget* parent = nullptr);

    // Loads `sql` unless it is the query already loaded, shows the list modally; a pick writes
    // the code into `txt1` and, when given, the description into `txt2`. True on a pick.
    bool ShowPick(const std::string& sql, QLineEdit* txt1, QLineEdit* txt2 = nullptr,
                  const std::optional<std::string>& label1 = std::nullopt,
                  const std::optional<std::string>& label2 = std::nullopt);
    // Loads `sql` and shows the list; a pick goes to `item`. True on a pick.
    bool PickItem(const std::string& sql, std::string& item);
    // Shows the rows already loaded; a pick goes to `item`. True on a pick.
    bool SelectItem(std::string& item);
    // Loads the rest of `rs` (first field the code, second the description) and shows it; a
    // pick goes to `item` and, when given, the description to `description`. True on a pick.
    bool PickRST(Recordset& rs, std::string& item, std::string* description = nullptr,
                 const std::optional<std::string>& label1 = std::nullopt,
                 const std::optional<std::string>& label2 = std::nullopt);
    // Loads `sql` (unless already loaded) and shows the list without blocking; false, showing
    // nothing, when the query has no rows.
    bool DropDown(const std::string& sql, QLineEdit* txt1, QLineEdit* txt2 = nullptr,
                  const std::optional<std::string>& label1 = std::nullopt,
                  const std::optional<std::string>& label2 = std::nullopt);

    // The connection of DropDown; nullptr: gCNT.
    void SetConnection(Connection* cn) { connection_ = cn; }

    const PickList& List() const { return list_; }
    const std::string& LastSQL() const { return lastSQL_; }
    // Whether the last showing ended in a pick, and its code.
    bool Chosen() const { return chosen_; }
    const std::string& Item() const { return pvItem_; }

  signals:
    void picked(const QString& code, const QString& description);

  protected:
    void reject() override;

  private:
    // Loads the rows of `sql` on `cn` (nullptr: gCNT) and remembers the query.
    void Load(const std::string& sql, Connection* cn);
    void ShowRows();
    void SetTitles(const std::optional<std::string>& label1,
                   const std::optional<std::string>& label2);
    bool RunModal();
    void OnListClicked();
    void OnBottom();
    void WriteTargets(int row);

    QTableWidget* fgCode_;
    QPushButton* cmdBottom_;
    QPushButton* cmdCancel_;
    PickList list_;
    bool chosen_ = false;
    bool modal_ = false;
    std::string pvItem_;
    int pickedRow_ = 0;
    QPointer<QLineEdit> txt1_, txt2_;
    std::string lastSQL_;
    Connection* connection_ = nullptr;
};

FrmCombo& frmCombo();

}  // namespace vorlund::gui
