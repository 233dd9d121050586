/*
 * Works out where sound comes out, from the PulseAudio server when it answers and from a user
 * default otherwise, and posts a notification when that changes. The first question connects and
 * waits a short while; from then on the server's thread delivers events, each of which asks again
 * for the default sink and its active port. Answers meet callers in Impl, whose mutex guards the
 * flags and both routes. A change is judged against `known`, the last route recorded, so that has
 * to be set before a change can be reported.
 */
#include "platform/media/audio/AudioRoute.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/audio/PulseLibrary.h"

#include "platform/media/detail/PulseCalls.h"

namespace kit::media {

bool AudioRouteDescription::hasPort(const std::string& portType) const {
    return std::any_of(outputs.begin(), outputs.end(), [&](const auto& p) { return p.portType == portType; });
}

// The server's port type decides when it is one of the listed ones; otherwise the text is searched
// for known words. The order of the searches matters: "Bluetooth Headset" contains two of the
// words and comes out as headphones. Text without a match counts as the built-in speaker.
std::string AudioRoute::portTypeFor(int type, const std::string& portName) {
    switch (type) {
    case PA_DEVICE_PORT_TYPE_HEADPHONES:
    case PA_DEVICE_PORT_TYPE_HEADSET:
        return AVAudioSessionPortHeadphones;
    case PA_DEVICE_PORT_TYPE_SPEAKER: return AVAudioSessionPortBuiltInSpeaker;
    case PA_DEVICE_PORT_TYPE_EARPIECE:
    case PA_DEVICE_PORT_TYPE_HANDSET:
        return AVAudioSessionPortBuiltInReceiver;
    case PA_DEVICE_PORT_TYPE_HDMI: return AVAudioSessionPortHDMI;
    case PA_DEVICE_PORT_TYPE_BLUETOOTH: return AVAudioSessionPortBluetoothA2DP;
    case PA_DEVICE_PORT_TYPE_USB: return AVAudioSessionPortUSBAudio;
    case PA_DEVICE_PORT_TYPE_LINE:
    case PA_DEVICE_PORT_TYPE_SPDIF:
        return AVAudioSessionPortLineOut;
    default: break;
    }
    std::string name = portName;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (name.find("headphone") != std::string::npos || name.find("headset") != std::string::npos)
        return AVAudioSessionPortHeadphones;
    if (name.find("hdmi") != std::string::npos) return AVAudioSessionPortHDMI;
    if (name.find("bluetooth") != std::string::npos || name.find("a2dp") != std::string::npos)
        return AVAudioSessionPortBluetoothA2DP;
    if (name.find("usb") != std::string::npos) return AVAudioSessionPortUSBAudio;
    if (name.find("lineout") != std::string::npos || name.find("line-out") != std::string::npos)
        return AVAudioSessionPortLineOut;
    return AVAudioSessionPortBuiltInSpeaker;
}

// State shared between callers and the server's thread. The mutex is not recursive: methods ending
// in Locked expect it held, while finish(), onSinkPort() and ensureConnected() take it themselves.
struct AudioRoute::Impl : std::enable_shared_from_this<AudioRoute::Impl> {
    std::mutex mutex;
    std::condition_variable changed;
    bool serverEnabled = true;
    bool connectTried = false;
    bool connectDone = false;   // ready or failed
    bool serverReady = false;
    bool haveServerRoute = false;
    AudioRouteDescription serverRoute;
    bool haveKnown = false;
    AudioRouteDescription known;  // the route observers last heard of
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;

    // The sound server's thread ends here, before anything it calls into goes.
    ~Impl() {
        if (!loop) return;
        pa_threaded_mainloop_lock(loop);
        if (context) {
            // Cleared first, because disconnecting changes the context's state and would otherwise
            // call onState on an object being destroyed.
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_set_subscribe_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
        }
        pa_threaded_mainloop_unlock(loop);
        // Stopping waits for the loop's thread, which needs the loop's lock to finish, so the lock
        // has to be released before this.
        pa_threaded_mainloop_stop(loop);
        if (context) pa_context_unref(context);
        pa_threaded_mainloop_free(loop);
    }

    // Only headphones are taken from the setting; a missing or different value gives the built-in
    // speaker.
    static AudioRouteDescription settingRoute() {
        std::string type = UserDefaults::standard().stringForKey(kSettingKey).value_or("");
        if (type != AVAudioSessionPortHeadphones) type = AVAudioSessionPortBuiltInSpeaker;
        return {{{type, type}}};
    }

    // The caller holds `mutex`.
    AudioRouteDescription routeLocked() const {
        if (serverEnabled && serverReady && haveServerRoute) return serverRoute;
        return settingRoute();
    }

    // Posts a change from `known` to `now` (the caller holds `mutex`).
    void reportLocked(const AudioRouteDescription& now) {
        // With nothing to compare against, the first route is only recorded and no notification
        // goes out.
        if (!haveKnown) {
            known = now;
            haveKnown = true;
            return;
        }
        if (now == known) return;
        AudioRouteDescription before = known;
        known = now;
        int reason = AudioRouteChangeReasonUnknown;
        // The reason looks at headphones alone: speaker to headphones is a new device, headphones
        // to speaker an old one gone, and speaker to HDMI stays unknown.
        bool had = before.hasPort(AVAudioSessionPortHeadphones), has = now.hasPort(AVAudioSessionPortHeadphones);
        if (!had && has) reason = AudioRouteChangeReasonNewDeviceAvailable;
        if (had && !has) reason = AudioRouteChangeReasonOldDeviceUnavailable;
        nlohmann::json info = {{AVAudioSessionRouteChangeReasonKey, reason},
                               {AVAudioSessionRouteChangePreviousRouteKey, before.firstPortType()}};
        // Posted later on the main queue, since this may run on the server's thread and the mutex
        // is held: an observer that asks for currentRoute() at once would otherwise lock up.
        dispatch::main().async([info] {
            NotificationCenter::defaultCenter().post(AVAudioSessionRouteChangeNotification, nullptr, info);
        });
    }

    // ---- sound server (callbacks run on its thread) ----

    void connect() {
        // The client library is opened with the first question: without it there is no
        // server to ask, and the route comes from the setting.
        if (!loadPulseLibrary().empty()) return finish(false);
        loop = pa_threaded_mainloop_new();
        if (!loop) return finish(false);
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Quvela");
        context = pa_context_new_with_proplist(api, "Quvela", props);
        pa_proplist_free(props);
        if (!context) return finish(false);
        // Set before connecting, so that no change of state is missed. The loop's thread starts
        // last, so the calls up to there need no loop lock.
        pa_context_set_state_callback(context, &Impl::onState, this);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return finish(false);
        if (pa_threaded_mainloop_start(loop) < 0) return finish(false);
    }

    // Marks the attempt as over and wakes the waiting caller. With false, routeLocked() falls back
    // to the setting, also when a working connection is lost later.
    void finish(bool ready) {
        {
            std::lock_guard lock(mutex);
            connectDone = true;
            serverReady = ready;
        }
        changed.notify_all();
    }

    static void onState(pa_context* c, void* self) {
        auto* impl = static_cast<Impl*>(self);
        switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY:
            pa_context_set_subscribe_callback(c, &Impl::onEvent, self);
            // Server events cover a change of the default sink, and sink events a change of its
            // port, such as a plug going in.
            pa_operation_unref(pa_context_subscribe(
                c, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER), nullptr,
                nullptr));
            impl->query(c, true);
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: {
            bool wasReady;
            {
                std::lock_guard lock(impl->mutex);
                // Read before finish() clears it. Only a connection that had worked can take a
                // reported route away; a failed first attempt just leaves the waiting caller with
                // the setting.
                wasReady = impl->serverReady;
            }
            impl->finish(false);
            if (wasReady) {
                std::lock_guard lock(impl->mutex);
                impl->reportLocked(impl->routeLocked());
            }
            break;
        }
        default: break;
        }
    }

    static void onEvent(pa_context* c, pa_subscription_event_type_t, uint32_t, void* self) {
        static_cast<Impl*>(self)->query(c, false);
    }

    void query(pa_context* c, bool first) {
        // Travels through both callbacks and is freed once: at the end of the sink list, when
        // there is no default sink, or where a request could not be made and no callback will
        // come.
        auto* ask = new std::pair<Impl*, bool>(this, first);
        pa_operation* op = pa_context_get_server_info(
            c,
            [](pa_context* c, const pa_server_info* info, void* data) {
                auto* ask = static_cast<std::pair<Impl*, bool>*>(data);
                if (!info || !info->default_sink_name) {
                    ask->first->onSinkPort(nullptr, ask->second);
                    delete ask;
                    return;
                }
                pa_operation* op = pa_context_get_sink_info_by_name(
                    c, info->default_sink_name,
                    [](pa_context*, const pa_sink_info* sink, int eol, void* data) {
                        auto* ask = static_cast<std::pair<Impl*, bool>*>(data);
                        // The list callback comes once with the sink and again with eol set, so
                        // the note is freed only on that last call.
                        if (eol) {
                            delete ask;
                            return;
                        }
                        ask->first->onSinkPort(sink, ask->second);
                    },
                    ask);
                if (op)
                    pa_operation_unref(op);
                else
                    delete ask;
            },
            ask);
        if (op)
            pa_operation_unref(op);
        else
            delete ask;
    }

    // A null sink or one without an active port counts as the built-in speaker. Runs on the
    // server's thread.
    void onSinkPort(const pa_sink_info* sink, bool first) {
        AudioRouteDescription route;
        if (sink && sink->active_port) {
            std::string name = sink->active_port->description ? sink->active_port->description : "";
            std::string type = portTypeFor(sink->active_port->type, std::string(sink->active_port->name) + " " + name);
            route.outputs.push_back({type, name.empty() ? type : name});
        } else {
            route.outputs.push_back({AVAudioSessionPortBuiltInSpeaker, AVAudioSessionPortBuiltInSpeaker});
        }
        {
            std::lock_guard lock(mutex);
            serverRoute = route;
            haveServerRoute = true;
            // Set together with the route under one lock, so the caller woken by this finds the
            // server's route and not the setting.
            if (first) {
                connectDone = true;
                serverReady = true;
            }
            // Goes through routeLocked(), so while the server is disabled its changes are stored
            // but the setting's route is what gets compared.
            reportLocked(routeLocked());
        }
        changed.notify_all();
    }

    void ensureConnected() {
        std::unique_lock lock(mutex);
        if (!serverEnabled || connectTried) return;
        // Set before unlocking, so just one caller ever connects; another arriving meanwhile goes
        // on at once with the route known so far.
        connectTried = true;
        // connect() and the server's callbacks take the mutex themselves, so it cannot be held
        // across the call.
        lock.unlock();
        connect();
        lock.lock();
        // A server answers at once on this machine or not at all.
        changed.wait_for(lock, std::chrono::seconds(2), [this] { return connectDone; });
    }
};

AudioRoute::AudioRoute() : impl_(std::make_shared<Impl>()) {}

AudioRoute& AudioRoute::shared() { return AppContext::current().get<AudioRoute>(); }

AudioRouteDescription AudioRoute::currentRoute() {
    impl_->ensureConnected();
    std::lock_guard lock(impl_->mutex);
    AudioRouteDescription now = impl_->routeLocked();
    // Becomes the base for later reports: if the server answers only after the wait ran out, its
    // route is then posted as a change from this one.
    if (!impl_->haveKnown) {
        impl_->known = now;
        impl_->haveKnown = true;
    }
    return now;
}

AudioRoute::Origin AudioRoute::origin() {
    impl_->ensureConnected();
    std::lock_guard lock(impl_->mutex);
    return impl_->serverEnabled && impl_->serverReady && impl_->haveServerRoute ? Origin::SoundServer
                                                                                  : Origin::Setting;
}

// While the server's route is in use the setting is stored but the route stays equal, so nothing
// is posted.
void AudioRoute::setFallbackPortType(const std::string& portType) {
    currentRoute();  // the route before the change is known
    UserDefaults::standard().setString(portType, kSettingKey);
    std::lock_guard lock(impl_->mutex);
    impl_->reportLocked(impl_->routeLocked());
}

void AudioRoute::setSoundServerEnabled(bool enabled) {
    std::lock_guard lock(impl_->mutex);
    impl_->serverEnabled = enabled;
    // The switch itself is not reported as a change: the next route seen becomes the new base. An
    // open connection stays open, and enabling again does not make a second attempt.
    impl_->haveKnown = false;
}

}  // namespace kit::media
