// The entry dialog of a SQL Server or PostgreSQL database: name, login and password, checked
// by opening a connection before the entry is accepted. A new dialog serves each add.
#pragma once

#include <QDialog>
#include <string>

#include "backuplist/list_commands.h"
#include "util/settings_store.h"

class QLineEdit;
class QPushButton;

namespace vorlund::gui {

class StatusPanel;

class FmInputDBSetting : public QDialog {
    Q_OBJECT
  public:
    // `check` tells whether a database can be reached; unset takes every entry as typed. The
    // default login and password come from `settings`.
    explicit FmInputDBSetting(SettingsFile settings, DbExistsCheck check = {},
                              QWidget* parent = nullptr);

    // Shows the dialog for `dbType` ("MSSQL" or "PGSQL"); true when the entry is to be added,
    // and then the three values (password in clear) are set. Errors: ErrLog
    // "fmInputDBSetting_ShowInput", result false.
    bool ShowInput(const std::string& dbType, std::string& dbName, std::string& loginName,
                   std::string& loginPwd);

    // How the attempt to open a connection to the database ended (the dialog's check);
    // Reached without a check. Errors: ErrLog "fmInputDBSetting_CheckDBExists", outcome
    // Failed.
    DbCheckResult CheckDBExists(const std::string& dbType, const std::string& dbName,
                                const std::string& loginName, const std::string& loginPwd);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;

  private:
    void NormaliseName();

    SettingsFile settings_;
    DbExistsCheck check_;
    std::string dbType_;
    QLineEdit* txtDBName_;
    QLineEdit* txtLoginName_;
    QLineEdit* txtLoginPWD_;
    QPushButton* cmdOK_;
    QPushButton* cmdCancel_;
    StatusPanel* elaMsg_;
    bool accepted_ = false;
};

}  // namespace vorlund::gui
