#pragma once
// Deletes one of the user's videos: "%@/delete_blog" on the account server.

#include "core/request/RequestBase.h"

class DeleteVideoReq : public RequestBase {
public:
    QV_REQUEST_TYPE("deleteVideoById")
    std::string getRelativeURLPath() const override;
    // Puts "blog_id", each when given. Never answered from the response cache, never stored there.
    void deleteVideoById(const Arg& blogId);
    std::string className() const override { return "DeleteVideoReq"; }
};
