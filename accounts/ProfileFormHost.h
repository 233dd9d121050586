#pragma once
// What the two profile forms (the editor EditUserProfile and the first set-up
// InitUserProfile) give their pickers and their avatar upload: the form's own view, and
// the form itself as the pickers' host, request delegate, upload host and screen.

#include <memory>

#include "accounts/ProfileAvatarUpload.h"
#include "accounts/ProfilePickers.h"
#include "core/request/RequestBase.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

template <class Form>
class ProfileFormHost : public ProfilePickers, public ProfileAvatarUpload {
protected:
    kit::ViewPtr pickerHostView() override { return form().view(); }
    std::shared_ptr<ProfilePickers> pickerHost() override { return shared(); }
    std::shared_ptr<RequestDelegate> pickerRequestDelegate() override { return shared(); }
    std::shared_ptr<ProfileAvatarUpload> avatarHost() override { return shared(); }
    std::shared_ptr<kit::ViewController> avatarScreen() override { return shared(); }

private:
    Form& form() { return static_cast<Form&>(*this); }
    std::shared_ptr<Form> shared() { return form().template self<Form>(); }
};
