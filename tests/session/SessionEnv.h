#pragma once

// What tests of the session and the folders above it share: their own preference store and the log
// lines they wrote. The shared test support stands below the session and cannot reach it.
#include "platform/SettingsStore.h"
#include "session/Log.h"
#include "session/Prefs.h"
#include "support/TestEnv.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>

namespace testsupport {

// A fresh preference store in its own temporary folder, installed for the lifetime of the object.
class ScopedPrefs {
public:
    ScopedPrefs()
        : store_(std::make_unique<platform::SettingsStore>(dir_.path() + QStringLiteral("/settings.json")))
    {
        Prefs::install(store_.get());
    }
    ~ScopedPrefs() { Prefs::install(nullptr); }
    ScopedPrefs(const ScopedPrefs&) = delete;
    ScopedPrefs& operator=(const ScopedPrefs&) = delete;

    platform::SettingsStore& store() { return *store_; }
    QString dir() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    std::unique_ptr<platform::SettingsStore> store_;
};

// The program's log lines written since the object was made, without their time stamps.
class LogTail {
public:
    LogTail() : start_(QFileInfo(Log::file()).size()) {}

    QStringList lines() const
    {
        QStringList out;
        const QByteArray text = readFile(Log::file()).mid(start_);
        for (const QString& line : QString::fromUtf8(text).split(u'\n', Qt::SkipEmptyParts)) {
            // "[MM-dd HH:mm:ss] " comes first.
            out << line.mid(17);
        }
        return out;
    }

    // True when a line begins with `prefix`.
    bool has(const QString& prefix) const
    {
        const QStringList all = lines();
        return std::any_of(all.begin(), all.end(), [&](const QString& l) { return l.startsWith(prefix); });
    }

private:
    qint64 start_;
};

} // namespace testsupport
