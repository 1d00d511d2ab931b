#pragma once

#include "lan/LanTransfer.h"

#include <QLabel>
#include <QWidget>
#include <functional>

class QLineEdit;
class QProgressBar;
class QPushButton;

// A one-line label that shows its text with the middle cut out ("报告…定稿.pdf") when it does not fit.
class MiddleElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit MiddleElidedLabel(const QString& text, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    QString fullText() const { return fullText_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    QString fullText_;
};

// The content of the LAN window "局域网传文件". The upper half sends: pick a file, which is shared at
// once; its full link (with the key) is shown and put on the clipboard. The lower half receives: paste
// a link, press "接收", watch the progress, read where the file went. Every outcome is one line of
// text in `status`. Main thread only; the fetch's callbacks come back through the main queue and do
// nothing once the panel is gone.
class LanPanelView : public QWidget {
    Q_OBJECT
public:
    LanPanelView(LanTransfer& lan, QWidget* parent = nullptr);

    // The button actions.
    void pickFile();
    void copyLink();
    void receive();

    // The main-thread halves of the fetch's callbacks.
    void showProgress(qint64 done, qint64 total);
    void showResult(const LanTransfer::FetchResult& result);

    // Where pickFile gets its file: a modal open dialog for one existing file; empty when cancelled.
    std::function<QString(QWidget* parent)> chooseFile;

    MiddleElidedLabel* shareLabel;
    QLineEdit* linkField;
    QPushButton* copyBtn;
    QLineEdit* pasteField;
    QPushButton* recvBtn;
    QLabel* status;
    QProgressBar* progress;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Shows the outcome in `status`, wrapped without a last line of one or two characters.
    void setStatus(const QString& text);
    QPushButton* redButton(const QString& title);
    QString fullLink(const LanTransfer::Share& share) const;

    LanTransfer& lan_;
};

// Shows the LAN window of `lan`, making it the first time and keeping it in `lan.panel`. Main thread only.
void showLanPanel(LanTransfer& lan);
