// Windows of the running program brought forward: a minimised window comes
// back, a modal editor stays with its dialog without blocking the main
// window, and every box belongs to the window that asked it, which has the
// keyboard again when it closes. Real message boxes throughout.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "UiFixture.h"
#include "ui/DialogBoxes.h"
#include "ui/OptionForm.h"

namespace sorbel::test {
namespace {

class WindowsForwardTest : public UiTest {
protected:
    void TearDown() override
    {
        form.reset();
        UiTest::TearDown();
    }

    // The program with real message boxes, its main window shown and in
    // use, as when the user works in it.
    void LoadWithRealBoxes(const QStringList& accounts)
    {
        Settings(0, accounts);
        form = std::make_unique<WinsockForm>(&realBoxes);
        form->SetTrayProbe([] { return true; });
        ASSERT_TRUE(form->Load());
        form->ShowMainWindow();
        ASSERT_TRUE(WaitUntil([&] { return form->isActiveWindow(); }));
    }

    OptionForm* OpenOptions(int page)
    {
        Button("OptionsCommand")->click();
        OptionForm* options = form->Options();
        options->findChild<QTabWidget*>("OptionTab")->setCurrentIndex(page);
        EXPECT_TRUE(WaitUntil([&] { return options->isActiveWindow(); }));
        return options;
    }

    static bool Minimised(const QWidget* w) { return w->windowState() & Qt::WindowMinimized; }

    DialogBoxes realBoxes;
};

TEST_F(WindowsForwardTest, BringingAWindowForwardRestoresItWhenMinimised)
{
    LoadWithRealBoxes({"pop.example.org,ann,pw"});
    const struct {
        const char* window;
        std::function<void()> open;
    } cases[] = {
        {"OptionForm", [&] { Button("OptionsCommand")->click(); }},
        {"OptionForm", [&] { Action("nOptions")->trigger(); }},
        {"AboutForm", [&] { form->ShowAboutForm(); }},
        {"ErrorForm", [&] { form->ShowConnectionPrompt(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        c.open();
        ASSERT_EQ(VisibleWindows(c.window).size(), 1);
        QWidget* window = VisibleWindows(c.window).first();
        window->showMinimized();
        ASSERT_TRUE(WaitUntil([&] { return Minimised(window); }));
        c.open();
        EXPECT_FALSE(Minimised(window));
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(WaitUntil([&] { return window->isActiveWindow(); }));
        EXPECT_EQ(VisibleWindows(c.window).size(), 1);
    }
}

// Minimising the account editor takes its dialog with it; the main window
// still answers the mouse, and Options brings both back with the editor on
// top and its typing kept.
TEST_F(WindowsForwardTest, AMinimisedEditorComesBackWithItsDialog)
{
    LoadWithRealBoxes({"pop.example.org,ann,pw"});
    OptionForm* options = OpenOptions(1);
    bool wentTogether = false;
    bool cameBack = false;
    QString kept;
    WhenShown("AccountForm", [&](QWidget* editor) {
        editor->findChild<QLineEdit*>("IDText")->setText("typed before");
        editor->showMinimized();
        wentTogether = WaitUntil([&] { return Minimised(options); });
        // A real click on the main window's Options button.
        QTest::mouseClick(Button("OptionsCommand"), Qt::LeftButton);
        cameBack = WaitUntil([&] {
            return !Minimised(options) && !Minimised(editor) && editor->isActiveWindow();
        });
        kept = editor->findChild<QLineEdit*>("IDText")->text();
        static_cast<QDialog*>(editor)->reject();
    });
    options->findChild<QPushButton*>("AddCommand")->click();
    EXPECT_TRUE(wentTogether);
    EXPECT_TRUE(cameBack);
    EXPECT_EQ(kept, "typed before");
    EXPECT_TRUE(options->isVisible());
}

// Each box opens over the window that asked it, and that window has the
// keyboard once it closes: a Return then goes to the dialog, not to the
// main window.
TEST_F(WindowsForwardTest, BoxesBelongToTheWindowThatAsked)
{
    const QString otherLed = leds.Add(QStringLiteral("input3::scrolllock"));
    const struct {
        const char* what;
        QStringList accounts;
        int page;
        std::function<void(OptionForm*)> ask;
    } cases[] = {
        {"Delete", {"pop.example.org,ann,pw"}, 1,
         [](OptionForm* o) { o->findChild<QPushButton*>("DeleteCommand")->click(); }},
        {"Default", {"pop.example.org,ann,pw"}, 1,
         [](OptionForm* o) { o->findChild<QPushButton*>("DefaultCommand")->click(); }},
        {"empty POP3 setup", {}, 0, [](OptionForm* o) { o->findChild<QPushButton*>("OKCommand")->click(); }},
        {"LED failure", {"pop.example.org,ann,pw"}, 0,
         [&otherLed](OptionForm* o) {
             o->findChild<QComboBox*>("LEDDeviceCombo")->setCurrentText("Keyboard: Scroll Lock");
             QDir(otherLed).removeRecursively();
             o->findChild<QPushButton*>("TestCommand")->click();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        form.reset();
        LoadWithRealBoxes(c.accounts);
        OptionForm* options = OpenOptions(c.page);
        QWidget* owner = nullptr;
        bool mainWindowFree = false;
        WhenShown("MessageBox", [&](QWidget* w) {
            auto* box = static_cast<QMessageBox*>(w);
            owner = box->parentWidget();
            // Modal over the dialog alone.
            mainWindowFree = box->windowModality() == Qt::WindowModal;
            box->button(box->buttons().contains(box->button(QMessageBox::No)) ? QMessageBox::No
                                                                              : QMessageBox::Ok)
                ->click();
        });
        c.ask(options);
        EXPECT_EQ(owner, options);
        EXPECT_TRUE(mainWindowFree);
        EXPECT_TRUE(options->isVisible());
        EXPECT_TRUE(WaitUntil([&] { return options->isActiveWindow(); }));
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->window(), options);
    }
}

}  // namespace
}  // namespace sorbel::test
