#pragma once
// The user's contacts: "%@/pm/contact" on the private-message server.

#include "core/request/RequestBase.h"

class ContactListReq : public RequestBase {
public:
    QV_REQUEST_TYPE("ContactList")
    std::string getRelativeURLPath() const override;
    // Puts "quvela_userid", "relative", "count" and "cursor", each when given.
    void getContactListWithUserId(const Arg& userId, const Arg& count, const Arg& relative, const Arg& cursor);
    std::string className() const override { return "ContactListReq"; }
};
