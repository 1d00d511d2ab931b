/*
 * Records desktop requests in plain fields and supplies a Downloads path, without touching the
 * real desktop. Each object installs itself when built and installs null when destroyed.
 */
#include "support/FakeWorkspace.h"

namespace testsupport {

FakeWorkspace::FakeWorkspace()
{
    platform::Workspace::install(this);
}

FakeWorkspace::~FakeWorkspace()
{
    platform::Workspace::install(nullptr);
}

bool FakeWorkspace::openUrl(const QUrl& url)
{
    opened << url;
    return true;
}

void FakeWorkspace::revealFile(const QString& path)
{
    revealed << path;
}

void FakeWorkspace::copyText(const QString& text)
{
    clipboard = text;
    ++copies;
}

// Relies on dir_ being declared before path_: the folder exists when its path is read.
ScopedDownloads::ScopedDownloads() : path_(dir_.path())
{
    platform::DownloadsFolder::install(this);
}

ScopedDownloads::ScopedDownloads(const QString& path) : path_(path)
{
    platform::DownloadsFolder::install(this);
}

ScopedDownloads::~ScopedDownloads()
{
    platform::DownloadsFolder::install(nullptr);
}

} // namespace testsupport
