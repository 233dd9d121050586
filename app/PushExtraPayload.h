#pragma once
// What a remote notification asks the application to open: the JSON text under its
// "extra" key, {"type": "video", "data": <video id>} or {"type": "activity", "data": <web
// address, http or https>}.

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

struct PushExtraPayload {
    enum class Kind { Video, Activity };

    Kind kind = Kind::Video;
    // The video id, or the web address with blanks and line breaks trimmed.
    std::string target;

    // The "extra" value of a notification as text: a text as it stands, any other JSON
    // value in its JSON form, the empty text when the notification has none.
    static std::string extraText(const nlohmann::json& notification);

    // The target of an "extra" text; none when the text is no JSON object, "type" or
    // "data" is missing (absent, null or empty), the type is neither "video" nor
    // "activity", or an activity's address (trimmed) is not an http or https address
    // with a host.
    static std::optional<PushExtraPayload> parse(const std::optional<std::string>& extra);
};
