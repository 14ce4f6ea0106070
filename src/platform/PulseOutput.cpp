/*
 * Asks the PulseAudio server, through a private main loop, whether the default sink is built in.
 * It connects without starting a server, waits for the context to be ready, then fetches the
 * server info for the default sink name, and then that sink's properties. The callbacks write into
 * the shared Probe; done marks a failed or finished query and ends the waits early. All three
 * waits share one deadline taken after connecting, so the whole probe stays close to two seconds.
 */
#include "platform/PulseOutput.h"

#include <chrono>
#include <cstring>
#include <string>

#include <pulse/pulseaudio.h>

namespace kq {

namespace {

using Clock = std::chrono::steady_clock;
// The total for all waits together, not for each one.
constexpr auto Deadline = std::chrono::seconds(2);

struct Probe {
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    bool done = false;
    std::optional<std::string> defaultSink;
    std::optional<bool> builtIn;
};

void onServerInfo(pa_context*, const pa_server_info* info, void* data)
{
    auto* probe = static_cast<Probe*>(data);
    // With no default sink, done stops the wait, and the sink query is skipped.
    if (info && info->default_sink_name)
        probe->defaultSink = info->default_sink_name;
    else
        probe->done = true;
}

void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* data)
{
    auto* probe = static_cast<Probe*>(data);
    // The final call with eol set (or an error with no info) ends the wait; builtIn keeps the
    // value from the sink entry.
    if (eol != 0 || !info) {
        probe->done = true;
        return;
    }
    const char* bus = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_BUS);
    const char* formFactor = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_FORM_FACTOR);
    // When neither property is set, the sink counts as not built in.
    probe->builtIn = (bus && std::strcmp(bus, "pci") == 0) ||
                     (formFactor && std::strcmp(formFactor, "internal") == 0);
}

// Runs the loop until `until` holds, the context fails, or the deadline passes.
template <typename Predicate>
bool runUntil(Probe& probe, Clock::time_point deadline, Predicate until)
{
    while (!until()) {
        const pa_context_state_t state = pa_context_get_state(probe.context);
        // A failed context or a finished query ends the wait, with a last check of the condition.
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED || probe.done)
            return until();
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        // The poll blocks for at most the time left, given in microseconds.
        if (pa_mainloop_prepare(probe.loop, int(left.count())) < 0 ||
            pa_mainloop_poll(probe.loop) < 0 || pa_mainloop_dispatch(probe.loop) < 0)
            return false;
    }
    return true;
}

} // namespace

std::optional<bool> pulseOutputIsBuiltIn()
{
    Probe probe;
    probe.loop = pa_mainloop_new();
    if (!probe.loop)
        return std::nullopt;
    probe.context = pa_context_new(pa_mainloop_get_api(probe.loop), "palvox KQ output probe");
    std::optional<bool> result;
    if (probe.context &&
        pa_context_connect(probe.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        const auto deadline = Clock::now() + Deadline;
        const bool ready = runUntil(probe, deadline, [&] {
            return pa_context_get_state(probe.context) == PA_CONTEXT_READY;
        });
        if (ready) {
            if (pa_operation* op =
                    pa_context_get_server_info(probe.context, onServerInfo, &probe)) {
                // This only drops our reference to the operation; the callback still runs from the
                // loop.
                pa_operation_unref(op);
                runUntil(probe, deadline, [&] { return probe.defaultSink.has_value(); });
            }
            if (probe.defaultSink) {
                if (pa_operation* op = pa_context_get_sink_info_by_name(
                        probe.context, probe.defaultSink->c_str(), onSinkInfo, &probe)) {
                    pa_operation_unref(op);
                    runUntil(probe, deadline, [&] { return probe.done; });
                }
            }
        }
        // Stays empty when the sink query did not complete in time.
        result = probe.builtIn;
        pa_context_disconnect(probe.context);
    }
    if (probe.context)
        pa_context_unref(probe.context);
    pa_mainloop_free(probe.loop);
    return result;
}

} // namespace kq
