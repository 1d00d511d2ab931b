#pragma once

#include "documents/OfficeOps.h"
#include "documents/OfficeTool.h"
#include "kit/FloatingPanel.h"

#include <QAbstractButton>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>

class DeskWindow;
class ElidedLabel;
class FlippedView;
class PlateButton;
class QLabel;
class QScrollArea;
class ToolCard;

// A small indeterminate wheel: twelve spokes whose brightness turns while it runs. Hidden while
// stopped; its timer runs only while it spins.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget* parent = nullptr);
    void start();
    void stop();
    bool spinning() const { return timer_.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer timer_;
    int step_ = 0;
};

// A painted cross that closes a panel; it never takes the keyboard.
class CloseCross : public QAbstractButton {
    Q_OBJECT
public:
    explicit CloseCross(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

// The office panel's content: the paper plate with its header, the thirteen tool tiles in two
// columns, and the bottom strip with the spinner, the status line and the reveal button. It also
// carries the run flow: a tap on a tile asks for the files (and the merge order, the page range or
// the password where the tool needs them) through OfficeDialogs, runs the tool's operation on a worker
// thread, shows its progress lines in the status line and finally the outcome. One run at a time.
// Main thread only.
class OfficeRoot : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPad = 20;     // side margin
    static constexpr int kHeaderH = 74; // top of the tile area
    static constexpr int kBottomH = 54; // height of the bottom strip
    static constexpr int kTileW = 258;
    static constexpr int kTileH = 70;
    static constexpr int kRowStep = 80;
    static constexpr int kColumnStep = 268;

    explicit OfficeRoot(QWidget* parent = nullptr);

    // Shown again: unless a run is in progress, clears the status line and shows the reveal button
    // exactly when the last run wrote something.
    void refresh();
    // The button actions.
    void doClose();
    // Shows the last run's first output: a folder is opened, anything else (a file, or nothing there
    // any more) is selected in the file manager.
    void reveal();

    // The tap on a tile: the chooser and the prompts; a cancel anywhere leaves everything as it was.
    // Does nothing while a run is in progress.
    void start(const OfficeTool& tool);
    // The merge-order prompt; every file comes back exactly once ("取消" keeps the given order).
    QStringList askOrder(const QStringList& files);
    // Marks the panel busy and hands the operation to a worker thread.
    void run(const OfficeTool& tool, const QStringList& files, const OfficeOps::Options& options);
    // Shows the outcome: status line, reveal button, the single output in the file manager, and the
    // alert of skipped files.
    void finish(const OfficeTool& tool, const OfficeOps::Result& result);
    // The self-test entry: runs the tool with that exact id on the files, without chooser or prompts
    // and without looking at `busy`; an unknown id does nothing.
    void debugRun(const QString& id, const QStringList& files);

    bool busy() const { return busy_; }
    // The first output of the most recent run that wrote anything; empty during a run and after a run
    // that wrote nothing.
    QString lastOut() const { return lastOut_; }

    QLabel* header;
    QLabel* hint;
    CloseCross* closeBtn;
    QScrollArea* scroller;
    FlippedView* host;
    ElidedLabel* status;
    Spinner* spinner;
    PlateButton* revealBtn;
    QList<ToolCard*> cards;

Q_SIGNALS:
    // The close button: the panel is to hide.
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutChildren();
    QWidget* dialogParent();

    bool busy_ = false;
    QString lastOut_;
    int hostHeight_ = 0;
};

// The office panel: one floating, borderless paper window with the office root, made on first use
// and kept for the life of the program. Closing only hides it; the tiles, a run in progress and its
// outcome survive until the next show.
class OfficePanel : public SharedPanel<OfficePanel> {
    Q_OBJECT
public:
    explicit OfficePanel(QObject* parent = nullptr);

    // Places the panel over `anchor` (the bar's window; none: low in the middle of the primary
    // screen) on the visible frame of the anchor's screen, brings it to the front with the keyboard,
    // and refreshes the root.
    void show(QWidget* anchor);

    OfficeRoot* root;
};
