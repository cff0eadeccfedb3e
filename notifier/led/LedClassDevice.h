#pragma once

#include <QString>

#include "led/LedCommand.h"

namespace sorbel {

// An LED of the kernel's LED class: a folder with trigger, brightness,
// delay_on and delay_off. The command becomes the timer trigger with
// delay_on / delay_off in milliseconds (the command's times x 10), or the
// "none" trigger with brightness 0.
class LedClassDevice : public LedDevice {
public:
    explicit LedClassDevice(QString folder);

    bool CanOpen() override;
    bool Send(const LEDCommand& command) override;

    const QString& Folder() const { return folder_; }

private:
    QString folder_;
};

}  // namespace sorbel
