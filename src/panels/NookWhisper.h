#pragma once

#include "kit/FloatingPanel.h"
#include "session/DeskNet.h"

#include <QFont>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QWidget>

class DeskWindow;
class ElidedLabel;
class PaperView;
class PlateButton;
class VertField;

// The bubbles of one whisper conversation, newest at the bottom: the user's own lines red on the
// right, the other person's paper-white on the left, each at most 0.7 of the list's width. The wheel
// scrolls back to older lines; the offset (0 shows the newest) is never reset, only clamped to what the
// conversation allows, so a new line does not move a list the user scrolled up.
class DMListView : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kPad = 8;

    explicit DMListView(QWidget* parent = nullptr);

    void setConversation(const QList<DeskNet::ChatLine>& lines, const QString& peerName);
    const QList<DeskNet::ChatLine>& lines() const { return lines_; }
    const QString& peerName() const { return peerName_; }
    // The scroll offset: how far every bubble is moved down.
    qreal offset() const { return offset_; }
    // From the oldest bubble's top to the list's bottom.
    qreal contentH() const { return contentH_; }
    // The bubbles where they are drawn now, oldest first.
    const QList<QRectF>& bubbles() const { return bubbles_; }
    // Scrolls by a distance (positive: towards older lines), within what the conversation allows.
    void scrollBy(qreal delta);
    // The bubbles' text font (the widget's own font() is not used).
    const QFont& textFont() const { return font_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void relayout();

    QList<DeskNet::ChatLine> lines_;
    QString peerName_;
    QFont font_;
    qreal offset_ = 0;
    qreal contentH_ = 0;
    QList<QRectF> bubbles_;
};

// The whisper window: the private conversation with one person, a one-line input and a send button.
// There is one; showing it for another person switches it to that person. It copies the person's lines
// from the session after every change and hands what the user types to DeskNet::whisper, which refuses
// blocked people and echoes the user's own line. Hidden, never closed: it keeps its person, lines and
// input. Main thread only.
//
//     WhisperPanel::shared().show(person, barWindow);  // or nullptr: low on the main screen
class WhisperPanel : public SharedPanel<WhisperPanel> {
    Q_OBJECT
public:
    explicit WhisperPanel(DeskNet& net = DeskNet::shared(), QObject* parent = nullptr);

    // Switches to the person (title "悄悄话 · 名字", input emptied, conversation redrawn) and shows
    // the window 8 above `above`, its right edge 16 left of the anchor's, with the typing in the input.
    void show(const DeskNet::Person& person, QWidget* above);
    // Sends the input's text to the person shown (Return and the send button).
    void doSend();
    void doClose();

    const QString& peerID() const { return peerID_; }
    const QString& peerName() const { return peerName_; }
    PaperView* body;
    ElidedLabel* title;
    ElidedLabel* hint;
    DMListView* list;
    VertField* field;
    PlateButton* send;
    PlateButton* closeBtn;

private:
    void refresh(bool force);

    DeskNet& net_;
    QString peerID_;
    QString peerName_;
};
