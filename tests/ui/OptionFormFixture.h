#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <functional>
#include <memory>

#include "FakeLeds.h"
#include "TempHome.h"
#include "UiTestSupport.h"
#include "WinePrefix.h"
#include "led/LedAccess.h"
#include "settings/ProtectedPassword.h"
#include "settings/SettingsFile.h"
#include "ui/OptionForm.h"

namespace sorbel::test {

inline const QString kPop3Empty = QStringLiteral("Data of POP3 setup is empty !");
inline const QString kFieldEmpty = QStringLiteral("Some field is empty !");
inline const QString kImportFailed =
    QStringLiteral("Cannot load default account from Microsoft Outlook Express !");

// The options dialog on its own: a settings folder, two fake LEDs (the
// first one in use), an empty Wine prefix, scripted message boxes, and the
// LED access the dialog drives. `started` counts the started-state calls.
class OptionFormTest : public ::testing::Test {
protected:
    void TearDown() override { form.reset(); }

    // A file as the dialog itself writes it.
    void WriteOptions(const OptionsRecord& options)
    {
        ScriptedBoxes quiet;
        ASSERT_TRUE(SaveINIFile(options, quiet));
    }

    // A record for the settings file that keeps the first LED in use.
    OptionsRecord Record() const
    {
        OptionsRecord r;
        r.EnOutlook = 0;
        r.Accounts = {{"pop3s://pop.example.org", "ann", "secret"}};
        r.LEDDevice = QStringLiteral("input9::mail");
        return r;
    }

    // Opens the dialog over the settings file as it is now.
    void Open()
    {
        ASSERT_TRUE(led.InitLEDDevice()) << boxes.warnings.join('|').toStdString();
        form = std::make_unique<OptionForm>(boxes, led, [this] { ++started; });
        form->ShowOptions();
        ASSERT_TRUE(form->isVisible());
    }
    void Open(const OptionsRecord& options)
    {
        WriteOptions(options);
        Open();
    }
    // Closes the dialog without saving and opens it again.
    void Reopen()
    {
        Click("CancelCommand");
        form->ShowOptions();
    }

    template <class T> T* Find(const char* name) const
    {
        T* found = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void Click(const char* name) const { Find<QPushButton>(name)->click(); }
    bool ApplyEnabled() const { return Find<QPushButton>("ApplyCommand")->isEnabled(); }
    QTableWidget* Grid(const char* name) const { return Find<QTableWidget>(name); }

    // The body rows of a grid as cell texts.
    static QList<QStringList> Rows(const QTableWidget* grid)
    {
        QList<QStringList> rows;
        for (int r = 0; r < grid->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < grid->columnCount(); ++c)
                cells << (grid->item(r, c) ? grid->item(r, c)->text() : QString());
            rows << cells;
        }
        return rows;
    }

    // Runs `fill` in the editor (AccountForm or GroupForm) that pressing
    // `button` opens. An editor that `fill` leaves open is cancelled then.
    struct EditorRun {
        bool shown = false;
        bool stayedOpen = false;
    };
    EditorRun InEditor(const char* button, const char* editor,
                       const std::function<void(QWidget*)>& fill)
    {
        EditorRun run;
        WhenShown(QString::fromLatin1(editor), [&](QWidget* w) {
            run.shown = true;
            fill(w);
            if (w->isVisible()) {
                run.stayedOpen = true;
                static_cast<QDialog*>(w)->reject();
            }
        });
        Click(button);
        return run;
    }

    // Fills the account editor and presses its OK; it must close.
    static void TypeAccount(QWidget* editor, const QString& server, const QString& user,
                            const QString& password, const char* security = nullptr,
                            const char* protocol = nullptr)
    {
        if (protocol) editor->findChild<QComboBox*>("ProtocolCombo")->setCurrentText(protocol);
        editor->findChild<QLineEdit*>("AccountText")->setText(server);
        editor->findChild<QLineEdit*>("IDText")->setText(user);
        editor->findChild<QLineEdit*>("PasswordText")->setText(password);
        if (security) editor->findChild<QComboBox*>("SecurityCombo")->setCurrentText(security);
        editor->findChild<QPushButton*>("OKCommand")->click();
    }

    // The settings file with each sealed password turned back into the
    // password, so two writes of the same values compare equal.
    QByteArray SettingsRevealed() const
    {
        QByteArrayList lines = home.readSettings().split('\n');
        for (QByteArray& line : lines) {
            if (!line.startsWith("AccountItem")) continue;
            QByteArrayList pieces = line.chopped(1).split(',');
            if (pieces.size() == 3)
                pieces[2] = RevealPassword(QString::fromUtf8(pieces[2])).toUtf8() + "(plain)";
            line = pieces.join(',') + '\r';
        }
        return lines.join('\n');
    }

    TempHome home;
    FakeLeds leds;
    QString ledInUse = leds.Add(QStringLiteral("input9::mail"));
    QString otherLed = leds.Add(QStringLiteral("input3::scrolllock"));
    WinePrefix wine;
    HookedBoxes boxes;
    int closes = 0;
    LedAccess led{boxes, [this] { ++closes; }};
    int started = 0;
    std::unique_ptr<OptionForm> form;
};

}  // namespace sorbel::test
