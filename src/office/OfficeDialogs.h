#pragma once

#include "documents/OfficeTool.h"
#include "office/OfficeFlow.h"

#include <QString>
#include <QStringList>
#include <memory>

class QFileDialog;
class QWidget;

// The modal questions of the office panel: the file chooser, the alerts with a text field (merge
// order, page range, password) and the alert that lists skipped files. Main thread only; each call
// returns when the user has answered. Production code reaches them through OfficeDialogs::shared();
// tests install scripted ones.
class OfficeDialogs {
public:
    virtual ~OfficeDialogs() = default;

    // An open dialog for existing files (no folders) with the tool's title, its `sub` as message, the
    // confirm button "选择" and one filter of the tool's extensions. The chosen paths in the order the
    // dialog returns them; empty when cancelled.
    virtual QStringList chooseFiles(const OfficeTool& tool, QWidget* parent) = 0;
    // The prompt as an alert with its text field focused; which button ended it and the field's text.
    virtual OfficeFlow::Answer ask(const OfficeFlow::Prompt& prompt, QWidget* parent) = 0;
    // An alert with a message, a longer text and the one button "知道了".
    virtual void tell(const QString& message, const QString& info, QWidget* parent) = 0;

    // The dialogs in use; desktop ones made on first use unless some were installed.
    static OfficeDialogs& shared();
    // Installs dialogs (not owned); nullptr returns to the desktop ones.
    static void install(OfficeDialogs* dialogs);
};

// Qt's own file dialog and small alert dialogs in the panel's paper look. Every text is plain text.
class DesktopOfficeDialogs final : public OfficeDialogs {
public:
    QStringList chooseFiles(const OfficeTool& tool, QWidget* parent) override;
    OfficeFlow::Answer ask(const OfficeFlow::Prompt& prompt, QWidget* parent) override;
    void tell(const QString& message, const QString& info, QWidget* parent) override;

    // The file chooser of a tool, not yet shown.
    static std::unique_ptr<QFileDialog> fileDialog(const OfficeTool& tool, QWidget* parent);
};
