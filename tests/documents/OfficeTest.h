#pragma once

#include "PdfFixtures.h"
#include "documents/OfficeOps.h"

#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

// Readable failure messages for texts and results.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
namespace OfficeOps {
inline void PrintTo(const Failure& f, std::ostream* os)
{
    *os << '(' << f.name.toStdString() << ", " << f.why.toStdString() << ')';
}
} // namespace OfficeOps

namespace fixtures {

inline void PrintTo(const FormField& f, std::ostream* os)
{
    *os << '(' << f.name.toStdString() << ", " << f.value.toStdString() << ", page " << f.page << ')';
}

// Runs `work` in a child process whose address space is limited to `bytes`; its exit code, or -1 when it
// did not end normally (killed, or out of memory).
int runLimited(qint64 bytes, const std::function<int()>& work);

// A test with a working folder for its files and its own system temporary folder, so it can check
// that nothing is left behind.
class OfficeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    QString path(const QString& name) const { return work_.filePath(name); }
    QString workDir() const { return work_.path(); }
    QString tempDir() const { return temp_.path(); }
    // Writes bytes to a file in the working folder and gives its path.
    QString file(const QString& name, const QByteArray& bytes);
    // The temporary folder is empty and the working folder holds no hidden partial file.
    void expectNoLeftovers() const;

private:
    QTemporaryDir work_;
    QTemporaryDir temp_;
    QByteArray savedTmp_;
};

} // namespace fixtures
