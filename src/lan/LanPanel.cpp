/*
 * Shows the window for sending and receiving a file over the local network, on top of a
 * LanTransfer that does the work. Sending runs from the file chooser through lan_.share to a link
 * with its key, which is shown and put on the clipboard. Receiving hands the pasted text to
 * lan_.fetch, whose progress and result callbacks are posted to the main queue before they touch a
 * widget. The window is built on the first showLanPanel for a LanTransfer and reused as long as
 * its pointer in lan.panel is set.
 */
#include "lan/LanPanel.h"

#include "kit/FileChooser.h"

#include "platform/ByteCountText.h"
#include "platform/Fonts.h"
#include "platform/MainQueue.h"
#include "platform/TextRules.h"
#include "platform/Workspace.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

namespace {

constexpr int kWidth = 440;
constexpr int kHeight = 380;

// The panel's frames are laid out from the bottom edge up; Qt places from the top.
QRect fromBottom(int x, int y, int w, int h, int height = kHeight)
{
    // The title has y = 346 and height 20, so its top is 380 - 346 - 20 = 14 pixels below the
    // panel's top.
    return QRect(x, height - y - h, w, h);
}

// Sets three roles because labels draw with WindowText, line edits with Text and buttons with
// ButtonText; one helper then serves them all.
void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

QLabel* label(QWidget* parent, const QString& text, const QFont& font, const QColor& color,
              const QRect& frame)
{
    auto* l = new QLabel(text, parent);
    // Plain text keeps Qt from reading a text with angle brackets as markup.
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    setTextColor(l, color);
    l->setGeometry(frame);
    return l;
}

const QColor kBrown(122, 99, 80);
const QColor kSection(140, 42, 32);

} // namespace

MiddleElidedLabel::MiddleElidedLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setFullText(text);
}

void MiddleElidedLabel::setFullText(const QString& text)
{
    fullText_ = text;
    // The tooltip holds the uncut text, for when the label shows a shortened one.
    setToolTip(text);
    elide();
}

void MiddleElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void MiddleElidedLabel::elide()
{
    // Cuts from fullText_ and not from the shown text, so a wider label gets its letters back.
    // Both a new text and a resize must come through here.
    setText(fontMetrics().elidedText(fullText_, Qt::ElideMiddle, width()));
}

LanPanelView::LanPanelView(LanTransfer& lan, QWidget* parent) : QWidget(parent), lan_(lan)
{
    const int W = kWidth;
    const int H = kHeight;
    resize(W, H);
    // A replaceable member, so the chooser can be swapped without touching pickFile. The contract
    // is one path, or an empty string when nothing was chosen.
    chooseFile = [](QWidget* parent) {
        const std::unique_ptr<QFileDialog> dialog = chineseFileDialog(parent, QStringLiteral("选一个文件"));
        dialog->setFileMode(QFileDialog::ExistingFile);
        if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
            return QString();
        return dialog->selectedFiles().first();
    };

    label(this, QStringLiteral("局域网传文件"), platform::headingFont(15), QColor(61, 42, 28),
          fromBottom(20, H - 34, W - 40, 20));
    label(this, QStringLiteral("同一个 Wi-Fi 下直连，不经过服务器；内容加密，只认内网地址。"),
          platform::systemFont(11.5), kBrown, fromBottom(20, H - 54, W - 40, 16));
    label(this, QStringLiteral("发文件"), platform::headingFont(12.5), kSection,
          fromBottom(20, H - 88, 100, 16));

    QPushButton* pick = redButton(QStringLiteral("选一个文件…"));
    pick->setGeometry(fromBottom(20, H - 124, 130, 30));
    connect(pick, &QPushButton::clicked, this, &LanPanelView::pickFile);

    shareLabel = new MiddleElidedLabel(QStringLiteral("还没选文件"), this);
    shareLabel->setFont(platform::systemFont(11.5));
    setTextColor(shareLabel, kBrown);
    shareLabel->setGeometry(fromBottom(160, H - 122, W - 180, 26));
    shareLabel->setFullText(shareLabel->fullText()); // elide at its final width

    // Read-only but selectable, so that selecting and copying gives the whole link.
    linkField = new QLineEdit(this);
    linkField->setReadOnly(true);
    linkField->setFrame(false);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    platform::setPixelSizeF(mono, 10.5);
    mono.setWeight(QFont::Normal);
    linkField->setFont(mono);
    setTextColor(linkField, QColor(90, 70, 50));
    QPalette linkPalette = linkField->palette();
    // With a clear base the panel's own background shows through, and the field looks like a
    // label.
    linkPalette.setColor(QPalette::Base, Qt::transparent);
    linkField->setPalette(linkPalette);
    linkField->setGeometry(fromBottom(20, H - 152, W - 130, 18));

    copyBtn = new QPushButton(QStringLiteral("复制链接"), this);
    copyBtn->setFont(platform::systemFont(11));
    copyBtn->setFocusPolicy(Qt::NoFocus);
    // Off until pickFile has put a link into the field.
    copyBtn->setEnabled(false);
    copyBtn->setGeometry(fromBottom(W - 104, H - 156, 84, 26));
    connect(copyBtn, &QPushButton::clicked, this, &LanPanelView::copyLink);

    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    separator->setGeometry(fromBottom(20, H - 176, W - 40, 1));

    label(this, QStringLiteral("收文件"), platform::headingFont(12.5), kSection,
          fromBottom(20, H - 202, 100, 16));

    pasteField = new QLineEdit(this);
    pasteField->setFont(platform::systemFont(11.5));
    pasteField->setPlaceholderText(QStringLiteral("把朋友给的链接粘在这里（带 #k= 那段一起）"));
    pasteField->setGeometry(fromBottom(20, H - 236, W - 130, 26));

    recvBtn = new QPushButton(QStringLiteral("接收"), this);
    recvBtn->setFont(platform::systemFont(12, QFont::DemiBold));
    recvBtn->setFocusPolicy(Qt::NoFocus);
    recvBtn->setGeometry(fromBottom(W - 104, H - 236, 84, 26));
    connect(recvBtn, &QPushButton::clicked, this, &LanPanelView::receive);

    progress = new QProgressBar(this);
    // Progress is counted in thousandths, since byte counts of large files would not fit the bar's
    // int range.
    progress->setRange(0, 1000);
    progress->setValue(0);
    progress->setTextVisible(false);
    progress->setGeometry(fromBottom(20, H - 264, W - 40, 8));
    progress->hide();

    status = label(this, QString(), platform::systemFont(11.5), kBrown, fromBottom(20, 16, W - 40, 40));
    // Messages can take two lines, such as the one for a received file; the frame is 40 pixels
    // high for that.
    status->setWordWrap(true);
    status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void LanPanelView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(0.99f, 0.97f, 0.92f));
}

void LanPanelView::setStatus(const QString& text)
{
    status->setText(platform::withoutOrphan(text));
}

QPushButton* LanPanelView::redButton(const QString& title)
{
    auto* button = new QPushButton(title, this);
    button->setFont(platform::systemFont(12, QFont::DemiBold));
    button->setFocusPolicy(Qt::NoFocus);
    setTextColor(button, QColor(178, 58, 44));
    return button;
}

QString LanPanelView::fullLink(const LanTransfer::Share& share) const
{
    // The key goes behind "#", the fragment, which HTTP clients do not send in a request.
    // LanTransfer::parse looks for the same "#k=" on the receiving side.
    return share.link() + QStringLiteral("#k=") + LanTransfer::hex(share.key);
}

void LanPanelView::pickFile()
{
    // Cancelling returns here and leaves an earlier link and its texts in place. The same holds
    // when share fails below, apart from the status line.
    const QString path = chooseFile ? chooseFile(this) : QString();
    if (path.isEmpty())
        return;
    const std::optional<LanTransfer::Share> share = lan_.share(path);
    if (!share) {
        setStatus(QStringLiteral("这个文件读不了（空的，或者没权限）"));
        return;
    }
    shareLabel->setFullText(share->name + QStringLiteral(" · ") + platform::fileSizeText(share->size));
    linkField->setText(fullLink(*share));
    // setText leaves the cursor at the end, which would scroll a long link and hide its beginning.
    linkField->setCursorPosition(0);
    copyBtn->setEnabled(true);
    platform::Workspace::shared().copyText(fullLink(*share));
    setStatus(QStringLiteral("链接已复制，直接发给朋友就行。"));
}

void LanPanelView::copyLink()
{
    if (linkField->text().isEmpty())
        return;
    platform::Workspace::shared().copyText(linkField->text());
    setStatus(QStringLiteral("已复制。"));
}

void LanPanelView::receive()
{
    const QString text = platform::trimmedWhitespaceAndNewlines(pasteField->text());
    if (text.isEmpty()) {
        setStatus(QStringLiteral("先把链接粘进来"));
        return;
    }
    setStatus(QStringLiteral("正在连…"));
    // An earlier download may have left the bar in its busy state with range 0 to 0, so the range
    // is set again and not just the value.
    progress->setRange(0, 1000);
    progress->setValue(0);
    progress->show();
    // Disabled before fetch is called and enabled again in showResult, so this panel runs one
    // download at a time. fetch must therefore report a result on failure too, or the button stays
    // off.
    recvBtn->setEnabled(false);
    // Becomes null when the view is destroyed. It is tested inside the posted work and not before
    // posting, because the view may go away while the work waits in the queue.
    const QPointer<LanPanelView> self(this);
    lan_.fetch(
        text,
        [self](const LanTransfer::FetchResult& result) {
            platform::MainQueue::shared().post([self, result] {
                if (self)
                    self->showResult(result);
            });
        },
        [self](qint64 done, qint64 total) {
            platform::MainQueue::shared().post([self, done, total] {
                if (self)
                    self->showProgress(done, total);
            });
        });
}

void LanPanelView::showProgress(qint64 done, qint64 total)
{
    // A negative total means unknown. A range of 0 to 0 is Qt's way to show a busy bar.
    if (total < 0) {
        // The sender did not say how much will come (a chunked body): what has come, and a busy bar.
        progress->setRange(0, 0);
        setStatus(QStringLiteral("正在收 ") + platform::fileSizeText(done) +
                        QStringLiteral("（对面没说一共多大）"));
        return;
    }
    // Nothing to show yet, and the division below needs a total above 0.
    if (total == 0)
        return;
    progress->setRange(0, 1000);
    // 250 of 1000 bytes gives 250 and 1 of 3 gives 333. The clamp holds the bar at 1000 should
    // done exceed total.
    progress->setValue(int(std::clamp(double(done) / double(total), 0.0, 1.0) * 1000));
    setStatus(QStringLiteral("正在收 ") + platform::fileSizeText(done) + QStringLiteral(" / ") +
                    platform::fileSizeText(total));
}

void LanPanelView::showResult(const LanTransfer::FetchResult& result)
{
    // Comes first, so that a new attempt is possible after success and failure alike.
    recvBtn->setEnabled(true);
    progress->hide();
    if (result.ok()) {
        // Shows the name after the last slash. Without a slash lastIndexOf gives -1, and mid(0)
        // keeps the whole text.
        setStatus(QStringLiteral("收好了：") + result.file.mid(result.file.lastIndexOf(u'/') + 1) +
                        QStringLiteral("\n已经打开「下载」文件夹。"));
    } else {
        // Relies on error being set whenever ok() is false.
        setStatus(QStringLiteral("没成：") + result.error->msg);
    }
}

void showLanPanel(LanTransfer& lan)
{
    // A null pointer casts to null, so the first call and a call after the window was destroyed
    // both build a new one.
    auto* window = qobject_cast<QWidget*>(lan.panel.data());
    if (!window) {
        // A floating tool window of its own, hidden (not destroyed) when closed, so its texts, link and
        // fields are still there when it is shown again.
        window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                          Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint);
        window->setWindowTitle(QStringLiteral("局域网传文件"));
        // The view places its widgets at fixed coordinates and has no layout, so the window must
        // not be resized.
        window->setFixedSize(kWidth, kHeight);
        // The window is the view's parent and deletes it along with itself. The view keeps a
        // reference to lan, which has to outlive it.
        auto* view = new LanPanelView(lan, window);
        view->setObjectName(QStringLiteral("LanPanelView"));
        view->setGeometry(0, 0, kWidth, kHeight);
        // move sets the top left corner, hence half the size, 220 and 190, is taken off the centre
        // of the free screen area.
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            window->move(screen->availableGeometry().center() - QPoint(kWidth / 2, kHeight / 2));
        lan.panel = window;
    }
    window->show();
    // show does nothing for a window that is already visible, so it is also brought to the front
    // and given the focus.
    window->raise();
    window->activateWindow();
}
