#pragma once
// How the recording kit reports failures: operations on data give error values with a
// domain text, code 200 and the message ("KtRecorder", "KtRecordSession",
// "FilterDomain", "KtFilterGroup"); wrong arguments of its programming interface are
// refused with a named exception ("KtCameraException", "InvalidArgumentException",
// "InvalidFilterException").

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace kit::media {
struct MediaError;
}

struct KtError {
    std::string domain;
    int code = 0;
    std::string localizedDescription;
    // Further information (a few errors carry keys of their own).
    nlohmann::json userInfo;

    bool isError() const { return !domain.empty(); }
    explicit operator bool() const { return isError(); }

    static KtError make(std::string domain, std::string description, int code = 200) {
        return {std::move(domain), code, std::move(description), nlohmann::json::object()};
    }
    // A failure of the media layer, as it stands ("media" domain, its code and text).
    static KtError fromMedia(const kit::media::MediaError& error);
};

// A refused argument of the kit's interface.
class KtException : public std::logic_error {
public:
    KtException(std::string name, const std::string& reason) : std::logic_error(reason), name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    const char* reason() const { return what(); }

private:
    std::string name_;
};

inline constexpr char KtCameraException[] = "KtCameraException";
inline constexpr char InvalidArgumentException[] = "InvalidArgumentException";
inline constexpr char InvalidFilterException[] = "InvalidFilterException";
