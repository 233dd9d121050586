#pragma once
// The sources that call libpulse include it through this header, after their other
// includes. libpulse is not linked into the programs: it is opened when first needed
// (PulseLibrary.h), by the first question to the sound server (the audio route, the choice
// of SDL's sound driver), and each function called is looked up then into one table.
// Below libpulse's headers, every such function name stands for its entry in the table.
// A call may only run once loadPulseLibrary() has succeeded.
//
// A function used anywhere is listed twice here: in QV_PULSE_FUNCTIONS and as a #define.
// One missing from the list does not compile; one missing as a #define shows as an
// undefined symbol when a program links, since none links libpulse.

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#define QV_PULSE_FUNCTIONS(X) \
    X(pa_context_connect) \
    X(pa_context_disconnect) \
    X(pa_context_get_server_info) \
    X(pa_context_get_sink_info_by_name) \
    X(pa_context_get_sink_info_list) \
    X(pa_context_get_sink_input_info_list) \
    X(pa_context_get_state) \
    X(pa_context_new) \
    X(pa_context_new_with_proplist) \
    X(pa_context_set_state_callback) \
    X(pa_context_set_subscribe_callback) \
    X(pa_context_subscribe) \
    X(pa_context_unref) \
    X(pa_mainloop_dispatch) \
    X(pa_mainloop_free) \
    X(pa_mainloop_get_api) \
    X(pa_mainloop_iterate) \
    X(pa_mainloop_new) \
    X(pa_mainloop_poll) \
    X(pa_mainloop_prepare) \
    X(pa_operation_unref) \
    X(pa_proplist_free) \
    X(pa_proplist_new) \
    X(pa_proplist_sets) \
    X(pa_rtclock_now) \
    X(pa_threaded_mainloop_free) \
    X(pa_threaded_mainloop_get_api) \
    X(pa_threaded_mainloop_lock) \
    X(pa_threaded_mainloop_new) \
    X(pa_threaded_mainloop_start) \
    X(pa_threaded_mainloop_stop) \
    X(pa_threaded_mainloop_unlock)

namespace kit::media::detail {

struct PulseTable {
#define QV_PULSE_ENTRY(function) decltype(&::function) function##_ = nullptr;
    QV_PULSE_FUNCTIONS(QV_PULSE_ENTRY)
#undef QV_PULSE_ENTRY
};

// Filled by the loader before loadPulseLibrary reports success.
extern PulseTable pulse;

}  // namespace kit::media::detail

#define pa_context_connect (::kit::media::detail::pulse.pa_context_connect_)
#define pa_context_disconnect (::kit::media::detail::pulse.pa_context_disconnect_)
#define pa_context_get_server_info (::kit::media::detail::pulse.pa_context_get_server_info_)
#define pa_context_get_sink_info_by_name (::kit::media::detail::pulse.pa_context_get_sink_info_by_name_)
#define pa_context_get_sink_info_list (::kit::media::detail::pulse.pa_context_get_sink_info_list_)
#define pa_context_get_sink_input_info_list (::kit::media::detail::pulse.pa_context_get_sink_input_info_list_)
#define pa_context_get_state (::kit::media::detail::pulse.pa_context_get_state_)
#define pa_context_new (::kit::media::detail::pulse.pa_context_new_)
#define pa_context_new_with_proplist (::kit::media::detail::pulse.pa_context_new_with_proplist_)
#define pa_context_set_state_callback (::kit::media::detail::pulse.pa_context_set_state_callback_)
#define pa_context_set_subscribe_callback (::kit::media::detail::pulse.pa_context_set_subscribe_callback_)
#define pa_context_subscribe (::kit::media::detail::pulse.pa_context_subscribe_)
#define pa_context_unref (::kit::media::detail::pulse.pa_context_unref_)
#define pa_mainloop_dispatch (::kit::media::detail::pulse.pa_mainloop_dispatch_)
#define pa_mainloop_free (::kit::media::detail::pulse.pa_mainloop_free_)
#define pa_mainloop_get_api (::kit::media::detail::pulse.pa_mainloop_get_api_)
#define pa_mainloop_iterate (::kit::media::detail::pulse.pa_mainloop_iterate_)
#define pa_mainloop_new (::kit::media::detail::pulse.pa_mainloop_new_)
#define pa_mainloop_poll (::kit::media::detail::pulse.pa_mainloop_poll_)
#define pa_mainloop_prepare (::kit::media::detail::pulse.pa_mainloop_prepare_)
#define pa_operation_unref (::kit::media::detail::pulse.pa_operation_unref_)
#define pa_proplist_free (::kit::media::detail::pulse.pa_proplist_free_)
#define pa_proplist_new (::kit::media::detail::pulse.pa_proplist_new_)
#define pa_proplist_sets (::kit::media::detail::pulse.pa_proplist_sets_)
#define pa_rtclock_now (::kit::media::detail::pulse.pa_rtclock_now_)
#define pa_threaded_mainloop_free (::kit::media::detail::pulse.pa_threaded_mainloop_free_)
#define pa_threaded_mainloop_get_api (::kit::media::detail::pulse.pa_threaded_mainloop_get_api_)
#define pa_threaded_mainloop_lock (::kit::media::detail::pulse.pa_threaded_mainloop_lock_)
#define pa_threaded_mainloop_new (::kit::media::detail::pulse.pa_threaded_mainloop_new_)
#define pa_threaded_mainloop_start (::kit::media::detail::pulse.pa_threaded_mainloop_start_)
#define pa_threaded_mainloop_stop (::kit::media::detail::pulse.pa_threaded_mainloop_stop_)
#define pa_threaded_mainloop_unlock (::kit::media::detail::pulse.pa_threaded_mainloop_unlock_)
