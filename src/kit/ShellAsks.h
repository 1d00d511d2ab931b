#pragma once

#include <QObject>

// What windows below the shell ask of it. The running shell listens; with none running (a window
// tested on its own) an ask goes nowhere. Main thread only.
class ShellAsks : public QObject {
    Q_OBJECT
public:
    static ShellAsks& shared();

Q_SIGNALS:
    // Reload the bar now, when it is shown.
    void refreshBar();
    // Enter the hour of rest, or end it when resting.
    void rest();
};
