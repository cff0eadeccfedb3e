#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QTemporaryDir>
#include <QToolButton>
#include <memory>

#include "FakeLeds.h"
#include "TempHome.h"
#include "UiTestSupport.h"
#include "settings/ProgramValues.h"
#include "ui/WinsockForm.h"

namespace sorbel::test {

// Points MAILDIR at an empty Maildir for the fixture's lifetime, so a check
// of the local store finds nothing.
class EmptyMaildir {
public:
    EmptyMaildir()
    {
        for (const char* sub : {"new", "cur", "tmp"}) QDir(dir_.path()).mkpath(sub);
        had_ = qEnvironmentVariableIsSet("MAILDIR");
        old_ = qgetenv("MAILDIR");
        qputenv("MAILDIR", QFile::encodeName(dir_.path()));
    }
    ~EmptyMaildir()
    {
        if (had_) qputenv("MAILDIR", old_); else qunsetenv("MAILDIR");
    }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QByteArray old_;
    bool had_ = false;
};

// A settings folder, a fake LED-class LED, an empty Maildir, scripted
// message boxes, and the main window built on them.
class UiTest : public ::testing::Test {
protected:
    void TearDown() override { form.reset(); }

    // Writes a settings file that drives the fake LED.
    void Settings(int enConnect = 0, const QStringList& accounts = {})
    {
        TestSettings settings;
        settings.enConnect = enConnect;
        settings.accounts = accounts;
        settings.ledDevice = led;
        home.writeSettings(settings.Bytes());
    }

    WinsockForm& Load(bool expectRunning = true)
    {
        form = std::make_unique<WinsockForm>(&boxes);
        form->SetTrayProbe([this] { return trayAvailable; });
        EXPECT_EQ(form->Load(), expectRunning);
        return *form;
    }

    template <class T> T* Find(const char* name) const
    {
        T* found = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QAction* Action(const char* name) const { return Find<QAction>(name); }
    QToolButton* Button(const char* name) const { return Find<QToolButton>(name); }

    QByteArray LedFile(const char* attribute) const { return FakeLeds::Read(led, attribute); }

    TempHome home;
    FakeLeds leds;
    QString led = leds.Add(QStringLiteral("input9::mail"));
    EmptyMaildir maildir;
    HookedBoxes boxes;
    // The offscreen platform has no notification area; most tests play a
    // desktop that has one.
    bool trayAvailable = true;
    std::unique_ptr<WinsockForm> form;
};

inline const QString kEmptyData = QStringLiteral("Connecting data is empty.\r\nPlease setup in options.");
inline const QString kExitQuestion = QStringLiteral("Do you want to exit ?");

}  // namespace sorbel::test
