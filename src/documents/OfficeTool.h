#pragma once

#include "documents/OfficeOps.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One tool of the office toolbox: its names, what its file chooser offers, which prompts come before
// it runs, and which operation runs. Data only. How its tile looks (the badge and its colour) is the
// office panel's (office/ToolBadge.h): the table runs on workers, which draw nothing.
struct OfficeTool {
    QString id;          // machine name; OfficeOps::perform finds the tool by it
    QString title;       // tile title, file chooser title, last part of the success status
    QString sub;         // tile's second line, file chooser message
    QStringList accepts; // file-name extensions the chooser offers, lower case, without the dot
    bool multi = true;   // the chooser allows several files
    bool needsRange = false;
    bool needsPassword = false;
    bool encrypt = true;         // wording of the password prompt: a new password (true) or the document's
    bool recognizesText = false; // needs the text recognition module besides the document libraries
    OfficeOps::Operation operation = nullptr;

    // The thirteen tools in tile order; built once, never changed.
    static const QList<OfficeTool>& all();
    // The first tool whose id equals `id` exactly (case matters); nothing when no row has it.
    static std::optional<OfficeTool> find(const QString& id);
};
