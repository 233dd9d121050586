#pragma once
// The HTTP client every server call goes through: libcurl's multi interface driven by
// the main run loop (its sockets are descriptors the loop watches, its timer a
// real-time deadline of the loop). Connections are kept alive and reused between calls
// to a host.
//
// A call made on the main thread runs there and completes there, in the turn of the
// loop that received its last byte: no other thread is involved. A body that keeps
// coming is taken in a few milliseconds at a time, the loop turning between them. A
// call made on another thread is handed to the main loop once; its completion runs on
// the main loop or on the queue the caller names. Replies above 64 KB that are parsed as
// JSON are parsed on a worker before the completion runs on the main loop; replies for a
// named queue are parsed there. While an asynchronous call is under way it holds an
// activity of the main loop (see RunLoop::isQuiescent).
//
// Waiting calls (sendAndWait) are driven by the waiting thread itself, so a worker gets
// its reply even while the main thread is busy or waits for that worker.
//
// Certificates and host names are always verified, against the system's CAs and a
// further CA file when one is configured.

#include <functional>
#include <memory>
#include <string>

#include "platform/net/HttpRequest.h"

namespace kit {

namespace dispatch {
class Queue;
}

struct HttpError {
    enum class Kind {
        None,
        InvalidRequest,  // unusable address or scheme, or a body that cannot be built
        Transport,       // connection, TLS or protocol failure (dropped connections too)
        Timeout,         // the call's timeout passed
        Status,          // the server answered with a status outside 2xx
        Parse,           // the reply should have been JSON and was not (or nests too deeply)
        TooLarge,        // the reply passed the call's maxReplyBytes
        Redirect,        // a redirect that the call's redirect policy refuses
        Cancelled,       // only seen by waiting calls whose client shut down
    };
    Kind kind = Kind::None;
    int curlCode = 0;         // libcurl's code for Transport and Timeout
    std::string description;  // readable, for logs and error texts
};

struct HttpResponse {
    long status = 0;  // 0 when no reply arrived
    HttpFields headers;
    std::string body;
    // The parsed reply (object, array or scalar) when the call's parsing found JSON.
    std::shared_ptr<const Json> json;
    HttpError error;

    bool ok() const { return error.kind == HttpError::Kind::None; }
    // First value of a reply header, names compared without case; "" when absent.
    std::string header(std::string_view name) const;
};

// A call in flight. Copies refer to the same call.
class HttpCall {
public:
    HttpCall() = default;
    // After cancel() the completion does not start (when cancel() runs on the thread
    // of the completion's queue, it is certain not to run at all); the transfer is
    // stopped at once on the main thread, else on the main loop's next turn.
    void cancel();
    bool isCancelled() const;
    // True once the completion was handed to its queue (or the call was cancelled).
    bool isFinished() const;
    bool isValid() const { return state_ != nullptr; }

    struct State;
    explicit HttpCall(std::shared_ptr<State> state) : state_(std::move(state)) {}

private:
    std::shared_ptr<State> state_;
};

class HttpClient {
public:
    using Completion = std::function<void(const HttpResponse&)>;

    // The application context's client (kit::AppContext), shut down when it ends.
    static HttpClient& shared();

    HttpClient();
    // shutdown().
    ~HttpClient();
    // Stops the client (on the main loop: at once on the main thread, else on its next
    // turn). Pending asynchronous calls are dropped without their completion; pending
    // waiting calls return with Kind::Cancelled; later calls are dropped (a waiting one
    // returns Kind::Cancelled at once).
    void shutdown();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // A PEM file of CA certificates trusted in addition to the system's (tests use a
    // CA made at test time). "" removes it. Applies to calls sent afterwards.
    void setExtraCaFile(const std::string& path);
    std::string extraCaFile() const;

    // Sends `request` from any thread. `completion` runs on `queue`, or on the main
    // run loop when `queue` is null; the queue must outlive the call.
    HttpCall send(HttpRequest request, Completion completion, dispatch::Queue* queue = nullptr);

    // Sends `request` and blocks the calling thread, which drives the call, until it
    // completes. Any thread may wait; on the main thread the loop (and with it the
    // asynchronous calls) stands still meanwhile.
    HttpResponse sendAndWait(HttpRequest request);

    // How long the main loop takes in the body of a reply at a stretch before a turn of
    // the loop passes (8 ms unless changed; a large reply is taken in over several
    // turns, and frames are drawn between them). Applies to calls sent afterwards.
    void setReceiveSlice(double seconds);

    // Connections opened since the client was made (tests check connection reuse).
    long connectionsOpened() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace kit
