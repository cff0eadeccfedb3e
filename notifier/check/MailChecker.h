#pragma once

#include <memory>

namespace sorbel {

class CheckUi;

// The POP3 sweep over every account of the settings file. The main window
// owns one for the whole run (it holds the one POP3 socket).
class MailChecker {
public:
    explicit MailChecker(CheckUi& ui);
    ~MailChecker();
    MailChecker(const MailChecker&) = delete;
    MailChecker& operator=(const MailChecker&) = delete;

    void ConnectEveryAccount();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace sorbel
