// The on-screen keypads: frmNumKey (digits, "00" and "."), frmNumKey2 (digits and "."; the
// keypad's decimal key clears) and frmANumKey (letters and digits, display typed into
// directly). Each is loaded once, placed at the bottom right, shown modally and only hidden.
#pragma once

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QFrame;

namespace vorlund::gui {

enum class KeypadFamily { NumKey, NumKey2, ANumKey };

class KeypadWindow : public QDialog {
    Q_OBJECT
  public:
    explicit KeypadWindow(KeypadFamily family);

    // Each returns true when the operator confirmed (確定 or Enter) and then stores the
    // display's text into `text`; on false `text` is left as it was.
    bool ShowInput(std::string& text, const std::optional<std::string>& def = std::nullopt);
    bool ShowInput2(std::string& text, const std::string& head,
                    const std::optional<std::string>& def = std::nullopt);
    // A non-empty `prompt` replaces the password prompt, to say what the password is for.
    bool EnterPWD(std::string& text, const std::optional<std::string>& def = std::nullopt,
                  const std::string& prompt = {});

    KeypadFamily Family() const { return family_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;
    void showEvent(QShowEvent* event) override;

  private:
    void BuildKeys();
    QPushButton* MakeKey(const QString& name, const QString& caption, int x, int y, int w, int h);
    void Prepare(const std::optional<std::string>& def, bool masked);
    bool Run(std::string& text);
    void Append(const QString& s);
    void Backspace();
    void ClearDisplay();
    void Leave();
    void Confirm();
    void AfterKey();
    // The window's own key handling; true when the key was taken.
    bool HandleKey(QKeyEvent* key);
    QString Label(const char* routine) const;

    KeypadFamily family_;
    QLineEdit* txtDisp_;
    QPushButton* cmdEnter_ = nullptr;
    QPushButton* cmdExit_ = nullptr;
    QFrame* elaSBar_;
    QLabel* elaMsg_;
    bool confirmed_ = false;
};

KeypadWindow& frmNumKey();
KeypadWindow& frmNumKey2();
KeypadWindow& frmANumKey();

}  // namespace vorlund::gui
