// The sealed password form: what is stored, and what a reader gets back when
// the key is gone or changed.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

#include "TempHome.h"
#include "settings/ProtectedPassword.h"

namespace sorbel {
namespace {

TEST(ProtectedPassword, RoundTripsWithoutSeparatorsOrTheSecret)
{
    test::TempHome home;
    for (const QString& plain : {QStringLiteral("secret"), QStringLiteral("p,w=1 ünï"),
                                QStringLiteral("hunter2"), QString(500, u'z')}) {
        const QString stored = ProtectPassword(plain);
        EXPECT_TRUE(IsProtectedPassword(stored));
        EXPECT_FALSE(stored.contains(u',') || stored.contains(u'=') || stored.contains(plain));
        EXPECT_EQ(RevealPassword(stored), plain);
    }
    EXPECT_NE(ProtectPassword("same"), ProtectPassword("same"));  // fresh nonce each time
}

TEST(ProtectedPassword, KeyFileIsPrivate)
{
    test::TempHome home;
    ProtectPassword("secret");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(PasswordKeyPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
}

TEST(ProtectedPassword, PlainFieldIsAnOldPassword)
{
    test::TempHome home;
    EXPECT_EQ(RevealPassword("plain pw"), "plain pw");
    EXPECT_EQ(RevealPassword(""), "");
}

TEST(ProtectedPassword, UnopenableFormGivesAnEmptyPassword)
{
    test::TempHome home;
    const QString stored = ProtectPassword("secret");

    EXPECT_EQ(RevealPassword("~S1~not*base64"), "");
    EXPECT_EQ(RevealPassword("~S1~AAAA"), "");

    QByteArray changed(32, 'k');
    {
        QFile key(PasswordKeyPath());
        ASSERT_TRUE(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
        key.write(changed);
    }
    EXPECT_EQ(RevealPassword(stored), "");

    QFile::remove(PasswordKeyPath());
    EXPECT_EQ(RevealPassword(stored), "");
    EXPECT_FALSE(QFileInfo::exists(PasswordKeyPath()));  // reading never makes a key
}

}  // namespace
}  // namespace sorbel
