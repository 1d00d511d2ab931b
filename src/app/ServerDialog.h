#pragma once

#include <QDialog>
#include <optional>

class QLabel;
class QLineEdit;

// The server-address dialog: the current address to edit, the default one as the placeholder and in
// the explanation, "保存并重连" and "取消". An address from which no connection can be made (no host,
// characters no URL can carry, a port out of range) is refused with its reason under the field, and
// the dialog stays open. Main thread.
class ServerDialog : public QDialog {
    Q_OBJECT
public:
    explicit ServerDialog(QWidget* parent = nullptr);

    // Runs the dialog; the text to store, or none when it was cancelled.
    static std::optional<QString> ask();

    QLineEdit* field;
    QLabel* problem; // the reason an address was refused; hidden until then

    // "保存并重连": closes with the text unless the text is refused.
    void save();
};
