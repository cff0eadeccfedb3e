// The readers of Dovra.ini over any file. Every reader takes it without
// harm and keeps its values in range; what the options dialog read, once
// saved, reads back the same.
#include "FuzzSupport.h"
#include "settings/SettingsFile.h"

using namespace sorbel;

namespace {

// The password problem says why a stored password could not be opened; a
// record written back holds no such password any more.
OptionsRecord WithoutProblems(OptionsRecord options)
{
    for (AccountRecord& account : options.Accounts) account.PassWordProblem.clear();
    return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Home();
    const QByteArray bytes = fuzz::Bytes(data, size);
    // Half the inputs start with the header line, so the sections are read.
    const QByteArray file = (size > 0 && data[0] & 1) ? "@Dovra Velko 2.03\r\n" + bytes.mid(1) : bytes;
    fuzz::WriteFile(SettingsFilePath(), file);

    ReadStartupSettings();
    const SweepSettings sweep = ReadSweepSettings();
    for (const AccountRecord& account : sweep.Accounts)
        FUZZ_CHECK(account.PassWordProblem.isEmpty() || account.PassWord.isEmpty());
    ReadLocalStoreSettings();
    const DesktopSettings desktop = ReadDesktopSettings();
    FUZZ_CHECK(desktop.Notify == NotifyMode::Off || desktop.Notify == NotifyMode::On ||
          desktop.Notify == NotifyMode::WithoutLed);

    const OptionsRecord read = ReadOptionsSettings(OptionsRecord{});
    FUZZ_CHECK(read.LightDelay >= 1 && read.LightDelay <= 20 && read.DarkDelay >= 1 && read.DarkDelay <= 20);
    FUZZ_CHECK(read.InterTime >= 1 && read.InterTime <= 480);
    fuzz::SilentBoxes boxes;
    if (!SaveINIFile(read, boxes)) return 0;  // a field the file cannot hold
    const OptionsRecord again = ReadOptionsSettings(OptionsRecord{});
    FUZZ_CHECK(WithoutProblems(again) == WithoutProblems(read));
    return 0;
}
