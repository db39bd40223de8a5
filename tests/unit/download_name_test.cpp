/*
 * Checks how a name suggested by a web page becomes one file name, and how a free path for it is
 * claimed in a folder. A table covers the cleaning, while the path tests work in a temporary
 * directory. Claiming a path creates the file at once, so the order of calls within a test decides
 * which number comes next.
 */
#include "shell/download_name.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "case_name.h"

namespace {

struct NameCase {
  const char* name;
  QString suggested;
  QString expected;
};

class SafeDownloadName : public ::testing::TestWithParam<NameCase> {};

TEST_P(SafeDownloadName, MakesOneFileNameOfTheFolder) {
  const NameCase& c = GetParam();
  const QString safe = shell::safe_download_name(c.suggested);
  EXPECT_EQ(safe.toStdString(), c.expected.toStdString());
  // Whatever the page chose, the name stays in the folder and fits beside its numbered variants.
  EXPECT_FALSE(safe.contains(u'/') || safe.contains(u"..") || safe.startsWith(u'.'));
  // A 200-byte name, 7 bytes of " (9999)" and 9 of ".download" make 216, under the 255 bytes
  // common file systems allow. The size is taken in UTF-8 because that limit counts bytes, not
  // characters.
  EXPECT_LE(shell::unfinished_download_path(safe + " (9999)").toUtf8().size(), 255);
}

const QString kLongStem(300, u'a');
// 150 letters of two bytes are 300 bytes, so a limit that counted characters would let this stem
// through uncut.
const QString kLongCyrillic(150, QChar(0x0436));
// Each character takes four UTF-8 bytes but two UTF-16 units in a QString, so a cut between units
// would leave half a character.
QString emoji(int count) {
  QString out;
  for (int i = 0; i < count; ++i) out += QString::fromUtf8("\xF0\x9F\x98\x80");
  return out;
}

// The long cases all end at 200 bytes: 196 + 4, 98 * 2 + 4, 49 * 4 + 4 and 2 + 198. In the
// climbing case slashes turn into underscores, doubled dots shrink to one and the leading dot
// goes: .._.._evil, then ._._evil, then _._evil.
INSTANTIATE_TEST_SUITE_P(
    Table, SafeDownloadName,
    ::testing::Values(
        NameCase{"plain name", "report.pdf", "report.pdf"},
        NameCase{"spaces and letters of any script", QString::fromUtf8("  Отчёт за май.pdf "), QString::fromUtf8("Отчёт за май.pdf")},
        NameCase{"climbing out of the folder", "../../evil:name?.txt", "_._evil_name_.txt"},
        NameCase{"absolute path", "/etc/passwd", "_etc_passwd"},
        NameCase{"backslash directories", "a\\b\\c.txt", "a_b_c.txt"},
        NameCase{"a run of unsafe characters", "a<>|*\"b.txt", "a_b.txt"},
        NameCase{"control characters", QString::fromUtf8("line\nbreak\x01\x7f.txt"), "line_break_.txt"},
        NameCase{"a control character beyond ASCII", QString::fromUtf8("next\xC2\x85line.txt"), "next_line.txt"},
        NameCase{"doubled dots", "file..txt", "file.txt"},
        NameCase{"hidden file", ".bashrc", "bashrc"},
        NameCase{"dot", ".", "download"},
        NameCase{"dot dot", "..", "download"},
        NameCase{"nothing", "", "download"},
        NameCase{"only spaces", "   ", "download"},
        NameCase{"too long, extension kept", kLongStem + ".txt", QString(196, u'a') + ".txt"},
        NameCase{"too long in two-byte letters", kLongCyrillic + ".pdf", QString(98, QChar(0x0436)) + ".pdf"},
        NameCase{"too long in four-byte characters, none split", emoji(100) + ".png", emoji(49) + ".png"},
        NameCase{"too long with an extension that is no type", "x." + QString(300, u'y'), "x." + QString(198, u'y')}),
    unit::ByName{});

class ReserveDownloadPath : public ::testing::Test {
 protected:
  QString path(const QString& name) const { return QDir(dir_.path()).filePath(name); }
  // The ASSERT leaves only this helper when the file can't be opened; the calling test goes on
  // with the failure recorded.
  void write(const QString& name, const QByteArray& bytes) const {
    QFile file(path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  QByteArray read(const QString& name) const {
    QFile file(path(name));
    // The marker tells a file that can't be opened from one that is empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }
  QString reserve(const QString& name) const { return shell::reserve_download_path(dir_.path(), name); }

  QTemporaryDir dir_;
};

TEST_F(ReserveDownloadPath, TakesTheNameItselfWhenFree) {
  EXPECT_EQ(reserve("a.txt"), path("a.txt"));
  EXPECT_TRUE(QFileInfo(path("a.txt")).isFile());
}

TEST_F(ReserveDownloadPath, NeverTouchesWhatTheUserHas) {
  write("a.txt", "mine");
  write("b (1).txt", "mine too");
  EXPECT_EQ(reserve("a.txt"), path("a (1).txt"));
  EXPECT_EQ(reserve("b.txt"), path("b.txt"));
  // The call before created b.txt and the user's file holds number 1, so the first free number is
  // 2.
  EXPECT_EQ(reserve("b.txt"), path("b (2).txt"));
  EXPECT_EQ(read("a.txt"), "mine");
  EXPECT_EQ(read("b (1).txt"), "mine too");
}

TEST_F(ReserveDownloadPath, DownloadsStartedTogetherGetNamesOfTheirOwn) {
  // Neither file exists on disk yet in the engine's sense: only the reservation keeps them apart.
  EXPECT_EQ(reserve("same.bin"), path("same.bin"));
  EXPECT_EQ(reserve("same.bin"), path("same (1).bin"));
  EXPECT_EQ(reserve("same.bin"), path("same (2).bin"));
  EXPECT_EQ(reserve("README"), path("README"));
  EXPECT_EQ(reserve("README"), path("README (1)"));
}

TEST_F(ReserveDownloadPath, SkipsANameWhoseUnfinishedFileIsThere) {
  write("c.txt.download", "half of another download");
  EXPECT_EQ(reserve("c.txt"), path("c (1).txt"));
  EXPECT_EQ(read("c.txt.download"), "half of another download");
}

TEST_F(ReserveDownloadPath, ADanglingLinkIsANameInUse) {
  const QString target = QDir(dir_.path()).filePath("elsewhere");
  // QFileInfo::exists follows links and reports a dangling one as absent. A check built on it
  // alone would take d.txt as free, and opening that path for writing would create the link's
  // target.
  ASSERT_TRUE(QFile::link(target, path("d.txt")));
  EXPECT_EQ(reserve("d.txt"), path("d (1).txt"));
  EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_F(ReserveDownloadPath, AFolderThatTakesNoFilesGivesNothing) {
  EXPECT_EQ(shell::reserve_download_path(path("missing"), "e.txt"), QString());
}

}  // namespace
