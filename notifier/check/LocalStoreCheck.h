#pragma once

namespace sorbel {

class CheckUi;

// The check of the local mail store (the user's Maildir), run in place of
// the POP3 sweep when EnOutlook is on.
class LocalStoreCheck {
public:
    explicit LocalStoreCheck(CheckUi& ui);
    void CheckOutlookExpress();

private:
    CheckUi& ui_;
    bool busy_ = false;  // a check of the store is running
};

}  // namespace sorbel
