/*
 * Opens the office panel next to a bar through Neighbours, then runs its debug entry with an
 * unknown tool and with a real conversion, reading the outcome from the one shared panel.
 */
#include "documents/PdfFixtures.h"

#include "app/Neighbours.h"
#include "kit/DeskWindow.h"
#include "office/OfficePanel.h"
#include "support/FakeWorkspace.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

TEST(OfficeNeighbours, TheShellOpensTheOneSharedPanelAndRunsItsSelfTest)
{
    testsupport::FakeWorkspace workspace;
    QTemporaryDir dir;
    DeskWindow bar;
    bar.setFrameUp(QRectF(1000, 8, 418, 156));
    Neighbours::showOffice(&bar);
    OfficePanel& panel = OfficePanel::shared();
    EXPECT_EQ(&panel, &OfficePanel::shared());
    EXPECT_TRUE(panel.window()->isVisible());
    // The panel's y of 172 is the bar's 8 + 156 plus a gap of 8.
    EXPECT_EQ(panel.window()->frameUp(), QRectF(866, 172, 566, 704));

    Neighbours::debugRunOffice("nothing", {dir.filePath("a.pdf")});
    EXPECT_FALSE(panel.root->busy());
    const QString file = dir.filePath("a.pdf");
    ASSERT_TRUE(fixtures::writeFile(file, fixtures::numberedPdf(1)));
    Neighbours::debugRunOffice("pdf2txt", {file});
    EXPECT_TRUE(panel.root->busy());
    // The conversion finishes later, so the wait keeps events running until busy() drops.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.root->busy(); }, 60000));
    EXPECT_EQ(panel.root->lastOut(), dir.filePath("a.txt"));
}
