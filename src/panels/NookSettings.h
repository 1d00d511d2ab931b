#pragma once

#include "kit/FloatingPanel.h"
#include "panels/SettingsState.h"
#include "panels/SettingsWidgets.h"
#include "session/DeskNet.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

class DeskWindow;
class FlippedView;
class PlateButton;
class QLabel;
class QScrollArea;
class QScrollBar;

// One tab of the settings rail: a symbol over a short title, a white plate when selected, a faint one
// under the pointer. A press (not the release) sends `tapped`.
class RailItem : public PressWidget {
    Q_OBJECT
public:
    RailItem(const QString& title, const QString& symbol, QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    const QString& symbol() const { return symbol_; }
    bool selected = false;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QString symbol_;
};

// The content of the settings window: the rail of five tabs on the left (我, 信箱, 好友, 房间, 设置),
// a header naming the current tab, a close button and a scrolling area with the current tab's pane.
//
// A pane is built whole at every render and keeps nothing from one build to the next. Renders happen
// when the root is made, when a tab is selected, when a pane changed something it shows, and after a
// session change that alters the refresh signature (SettingsState::signature): the number of mails or
// friends, the user's name, the search result or whether the search was answered. Other session
// changes (chat lines, people coming and going) leave the pane and its scroll position alone. A
// rebuilt pane always shows its top. Main thread only.
class SettingsRoot : public QWidget {
    Q_OBJECT
public:
    using Tab = SettingsState::Tab;
    static constexpr qreal kRailW = 96;

    explicit SettingsRoot(DeskNet& net = DeskNet::shared(), QWidget* parent = nullptr);

    DeskNet& net() const { return net_; }

    // Selects the tab a name gives ("mail", "friends", "rooms", "settings"; anything else: 我) and
    // renders it.
    void selectTab(const QString& name);
    void selectTab(Tab tab);
    // Rebuilds the current tab's pane, unless not forced and the signature is unchanged.
    void render(bool force);
    void closeTapped();
    // Hides the window the root is shown in (what the close button does).
    void hideWindow();

    Tab tab() const { return tab_; }
    const QString& sig() const { return sig_; }
    PaneBase* pane() const { return pane_; }
    QLabel* header() const { return header_; }
    PlateButton* closeBtn() const { return closeBtn_; }
    QScrollArea* scroller() const { return scroller_; }
    FlippedView* host() const { return host_; }
    const QList<RailItem*>& railItems() const { return railItems_; }

Q_SIGNALS:
    // The close button: the window is to hide.
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutParts();
    PaneBase* buildPane(qreal width, qreal height);

    DeskNet& net_;
    FlippedView* rail_;
    QLabel* header_;
    PlateButton* closeBtn_;
    FlippedView* host_;
    QScrollArea* scroller_;
    QScrollBar* overlayBar_;
    QList<RailItem*> railItems_;
    QPointer<PaneBase> pane_;
    Tab tab_ = Tab::Me;
    QString sig_;
};

// The settings window: one per process, a 460 × 552 paper plate floating above ordinary windows. It is
// hidden, never closed, and keeps its current tab between showings. Main thread only.
class SettingsPanel : public SharedPanel<SettingsPanel> {
    Q_OBJECT
public:
    explicit SettingsPanel(DeskNet& net = DeskNet::shared(), QObject* parent = nullptr);

    SettingsRoot* root() const { return root_; }

    // Selects the tab that ORLO_TAB names when it is set and not empty, renders, and shows the window
    // above `above` (the bar's window; none: near the bottom of the main screen), with the keyboard.
    void show(QWidget* above);

private:
    SettingsRoot* root_;
};
