// The sealed password form and its key: what is stored, what a reader gets
// back when the key is gone, damaged, refused or another one, and what the
// writers do about such a key.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <sys/stat.h>

#include "CrLfFile.h"
#include "QtPrinters.h"
#include "ScriptedBoxes.h"
#include "SmallDisk.h"
#include "TempHome.h"
#include "settings/ProgramValues.h"
#include "settings/ProtectedPassword.h"
#include "settings/SettingsFile.h"

namespace sorbel {
namespace {

// A missing file, a folder and an empty file all give an empty array, so callers that must tell
// them apart need a further check.
QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed ASSERT leaves this helper but not the calling test. The folder is made first because a
// test may write a key before the program has made one. The mode is set after closing, so the
// umask has no say in the final permissions.
void Write(const QString& path, const QByteArray& bytes, QFile::Permissions mode)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    ASSERT_TRUE(QFile::setPermissions(path, mode));
}

// Mode 0600, the one a usable key file has; the tests add single bits to it to open the key to
// others.
constexpr QFile::Permissions kPrivate = QFile::ReadOwner | QFile::WriteOwner;

// In a fresh home the first call also creates the key file, so tests can spoil that file
// afterwards.
QString Seal(const QString& plain) { return ProtectPassword(plain, KeyForSealing()); }

TEST(ProtectedPassword, RoundTripsWithoutSeparatorsOrTheSecret)
{
    test::TempHome home;
    for (const QString& plain : {QStringLiteral("secret"), QStringLiteral("p,w=1 ünï"),
                                QStringLiteral("hunter2"), QString(500, u'z')}) {
        const QString stored = Seal(plain);
        EXPECT_TRUE(IsProtectedPassword(stored));
        // An account line is split at commas and its key ends at the equals sign, so neither
        // character may appear in the stored form.
        EXPECT_FALSE(stored.contains(u',') || stored.contains(u'=') || stored.contains(plain));
        EXPECT_EQ(OpenPassword(stored).password, plain);
        EXPECT_EQ(OpenPassword(stored).problem, QString());
    }
    EXPECT_NE(Seal("same"), Seal("same"));  // fresh nonce each time
    // An empty password is stored as an empty field, without being sealed.
    EXPECT_EQ(Seal(""), "");
}

TEST(ProtectedPassword, KeyFileIsPrivate)
{
    test::TempHome home;
    EXPECT_EQ(KeyForSealing().state, PasswordKey::State::Ready);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(PasswordKeyPath()).constData(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    // Hidden entries are listed as well, so a temporary file left over from making the key would
    // show up here.
    EXPECT_EQ(QDir(QFileInfo(PasswordKeyPath()).absolutePath())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"key"});
}

TEST(ProtectedPassword, PlainFieldIsAnOldPassword)
{
    test::TempHome home;
    // A field without the ~S1~ mark is taken as the password itself, so files from before sealing
    // still work.
    EXPECT_EQ(OpenPassword("plain pw").password, "plain pw");
    EXPECT_EQ(OpenPassword("plain pw").problem, QString());
    EXPECT_EQ(OpenPassword("").password, "");
}

TEST(ProtectedPassword, UnopenablePasswordNamesTheKey)
{
    struct Case {
        const char* name;
        // Runs after Seal has created the key, so a case may spoil the key file, the stored field
        // or both.
        std::function<QString(const QString& stored)> spoil;  // returns the field to open
        const char* reason;
    } cases[] = {
        {"Tampered",
         [](const QString& s) {
             QString t = s;
             // Position 10 lies behind the four characters of the ~S1~ mark, so the sealed data is
             // hit and not the mark. Choosing between A and B guarantees a real change that is
             // still valid Base64.
             t[10] = t[10] == u'A' ? u'B' : u'A';
             return t;
         },
         "changed"},
        {"NotBase64", [](const QString&) { return QStringLiteral("~S1~not*base64"); }, "changed"},
        {"TooShort", [](const QString&) { return QStringLiteral("~S1~AAAA"); }, "changed"},
        {"AnotherKey",
         [](const QString& s) {
             // 32 bytes is the right length, so this key is well formed. The reader must notice
             // that it is a different key and say replaced, not changed.
             Write(PasswordKeyPath(), QByteArray(32, 'k'), kPrivate);
             return s;
         },
         "replaced"},
        {"KeyMissing",
         [](const QString& s) {
             QFile::remove(PasswordKeyPath());
             return s;
         },
         "is missing"},
        {"KeyDamaged",
         [](const QString& s) {
             // Five bytes instead of 32: the length alone shows the damage.
             Write(PasswordKeyPath(), QByteArray(5, 'k'), kPrivate);
             return s;
         },
         "is damaged"},
        {"KeyOpenToOthers",
         [](const QString& s) {
             QFile::setPermissions(PasswordKeyPath(), kPrivate | QFile::ReadGroup);
             return s;
         },
         "other users"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        const QString field = c.spoil(Seal("secret"));
        // Taken after spoiling, because some cases change the key themselves. For KeyMissing it is
        // empty, and a key made by the reader would then show as a difference below.
        const QByteArray keyAfterSpoiling = Read(PasswordKeyPath());
        const OpenedPassword opened = OpenPassword(field);
        EXPECT_EQ(opened.password, "");
        // The message gives the key's path even when the stored field is at fault.
        EXPECT_TRUE(opened.problem.contains(PasswordKeyPath())) << opened.problem.toStdString();
        EXPECT_TRUE(opened.problem.contains(c.reason)) << opened.problem.toStdString();
        // Reading never makes, moves or mends a key.
        EXPECT_EQ(Read(PasswordKeyPath()), keyAfterSpoiling);
        // Setting a damaged key aside is left to the writers; a reader must not do it.
        EXPECT_FALSE(QFileInfo::exists(PasswordKeyPath() + ".damaged"));
    }
}

// ---- what the writers do with the key ---------------------------------

TEST(PasswordKeyForWriters, ADamagedKeyIsKeptAsideAndReplaced)
{
    // A key cut short by a crash while it was made, one too long, one that
    // is not a file at all: kept for the user, replaced, and said so.
    const struct {
        // Lengths 0, 5 and 33 all differ from the required 32, and the folder cannot be read as a
        // key at all.
        const char* name;
        QByteArray bytes;  // empty name of a folder: see below
        bool folder;
    } cases[] = {{"Empty", "", false},
                 {"Short", "12345", false},
                 {"TooLong", QByteArray(32, 'k') + "\n", false},
                 {"Folder", "", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        if (c.folder)
            ASSERT_TRUE(QDir().mkpath(PasswordKeyPath()));
        else
            Write(PasswordKeyPath(), c.bytes, kPrivate);
        // A key set aside earlier is never overwritten.
        Write(PasswordKeyPath() + ".damaged", "older", kPrivate);

        test::ScriptedBoxes boxes;
        ASSERT_TRUE(SaveSetup(true, {"pop.example.org", "ann", "pw"}, boxes));
        ASSERT_EQ(boxes.warnings.size(), 1);
        // The name .damaged is already taken by the older key, so this one goes to the next free
        // name, .damaged.2.
        EXPECT_TRUE(boxes.warnings[0].contains(PasswordKeyPath() + ".damaged.2"));
        EXPECT_TRUE(boxes.warnings[0].contains("entered again"));
        EXPECT_EQ(Read(PasswordKeyPath() + ".damaged"), "older");
        // A folder is moved aside as it is; a file must keep its exact bytes, since the user may
        // want to repair it.
        if (c.folder)
            EXPECT_TRUE(QFileInfo(PasswordKeyPath() + ".damaged.2").isDir());
        else
            EXPECT_EQ(Read(PasswordKeyPath() + ".damaged.2"), c.bytes);
        EXPECT_EQ(Read(PasswordKeyPath()).size(), 32);

        // The password entered now was sealed with the new key, so it opens without a problem
        // although the old key is gone.
        const SweepSettings s = ReadSweepSettings();
        ASSERT_EQ(s.Accounts.size(), 1);
        EXPECT_EQ(s.Accounts[0].PassWord, "pw");
        EXPECT_EQ(s.Accounts[0].PassWordProblem, QString());
    }
}

TEST(PasswordKeyForWriters, AKeyOpenToOthersIsRefused)
{
    // One extra bit at a time, giving modes 0640, 0604 and 0602: each is enough for a refusal.
    for (const QFile::Permissions extra : {QFile::Permissions(QFile::ReadGroup),
                                           QFile::Permissions(QFile::ReadOther),
                                           QFile::Permissions(QFile::WriteOther)}) {
        SCOPED_TRACE(int(extra));
        test::TempHome home;
        test::ScriptedBoxes boxes;
        // The key is made here while still private, so a good settings file and a good key exist
        // before the mode is loosened.
        ASSERT_TRUE(SaveSetup(true, {"pop.example.org", "ann", "pw"}, boxes));
        const QByteArray file = home.readSettings();
        const QByteArray key = Read(PasswordKeyPath());
        ASSERT_TRUE(QFile::setPermissions(PasswordKeyPath(), kPrivate | extra));

        OptionsRecord o;
        o.EnOutlook = 0;
        o.Accounts = {{"pop.example.org", "ann", "new pw"}};
        // Unlike a damaged key, this one is neither replaced nor put right: the save fails, and
        // both files keep their bytes.
        EXPECT_FALSE(SaveINIFile(o, boxes));
        ASSERT_EQ(boxes.warnings.size(), 1);
        EXPECT_TRUE(boxes.warnings[0].contains(PasswordKeyPath()));
        EXPECT_TRUE(boxes.warnings[0].contains("other users"));
        EXPECT_EQ(home.readSettings(), file);
        EXPECT_EQ(Read(PasswordKeyPath()), key);
        EXPECT_EQ(Program().EnOutlook, kOff);  // the running program takes the values all the same

        // Not used by the readers either.
        const SweepSettings s = ReadSweepSettings();
        ASSERT_EQ(s.Accounts.size(), 1);
        EXPECT_EQ(s.Accounts[0].PassWord, "");
        EXPECT_TRUE(s.Accounts[0].PassWordProblem.contains("other users"));
    }
}

TEST(PasswordKeyForWriters, NoRoomForANewKeyLeavesNoPartOfOne)
{
    test::TempHome home;
    test::SmallDisk disk;
    SORBEL_REQUIRE_SMALL_DISK(disk);
    // The data folder that holds the key and Program().WinDir both move to the small disk, so
    // nothing can be saved elsewhere.
    qputenv("XDG_DATA_HOME", QFile::encodeName(disk.path()));
    Program().WinDir = disk.path();
    disk.Fill();
    test::ScriptedBoxes boxes;
    EXPECT_FALSE(SaveSetup(true, {"pop.example.org", "ann", "pw"}, boxes));
    EXPECT_EQ(boxes.warnings, QStringList{"Save INI file error : Check your disk !"});
    EXPECT_EQ(disk.Entries(disk.path()), QStringList{"sorbel"});
    // The folder may stay but must be empty. A partial key left in it would count as damaged on
    // the next save and bring a warning.
    EXPECT_EQ(disk.Entries(disk.path() + "/sorbel"), QStringList());

    disk.Free();
    // Without this the warning from the failed save would still be in the list checked below.
    boxes.warnings.clear();
    EXPECT_TRUE(SaveSetup(true, {"pop.example.org", "ann", "pw"}, boxes));
    EXPECT_EQ(boxes.warnings, QStringList());
    EXPECT_EQ(ReadSweepSettings().Accounts.value(0).PassWord, "pw");
}

}  // namespace
}  // namespace sorbel
