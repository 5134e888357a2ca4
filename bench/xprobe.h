#pragma once
// Probes a program's windows from outside on an X server (bench/xserver.h): an X round trip
// that Qt answers on its GUI thread (a _NET_WM_PING sent to a window, timed until the reply
// reaches the root window), synthetic keys and clicks, and the top-level windows mapped, with
// their moments. For the benchmarks that watch a whole program.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <poll.h>
#include <utility>
#include <vector>
#include <xcb/xcb.h>

class TXProbe {
public:
    static constexpr int PingTimeoutMs = 2000;

    explicit TXProbe(const QString& display)
    {
        FC = xcb_connect(display.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(FC))
            return;
        FRoot = xcb_setup_roots_iterator(xcb_get_setup(FC)).data->root;
        // Windows mapped, and Qt's ping replies: those go to the root for StructureNotify.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(FC, FRoot, XCB_CW_EVENT_MASK, &mask);
        FProtocols = Atom("WM_PROTOCOLS");
        FPing = Atom("_NET_WM_PING");
        xcb_flush(FC);
    }
    ~TXProbe() { xcb_disconnect(FC); }
    TXProbe(const TXProbe&) = delete;
    TXProbe& operator=(const TXProbe&) = delete;
    bool connected() const { return !xcb_connection_has_error(FC); }

    // Runs with every turn of pump() (the simulators' output, say).
    std::function<void()> OnPump;

    // Handles the X events for up to `ms`; top-level windows mapped are noted with their time.
    void pump(const QElapsedTimer& clock, int ms)
    {
        const qint64 end = clock.elapsed() + ms;
        do {
            QCoreApplication::processEvents(); // the simulator's output must keep flowing
            if (OnPump)
                OnPump();
            while (xcb_generic_event_t* e = xcb_poll_for_event(FC)) {
                handle(e, clock);
                std::free(e);
            }
            pollfd fd{xcb_get_file_descriptor(FC), POLLIN, 0};
            const qint64 left = end - clock.elapsed();
            if (left > 0)
                poll(&fd, 1, int(std::min<qint64>(left, 5)));
        } while (clock.elapsed() < end);
    }

    // The first top-level window mapped at or after `from` ms, 0 if none (yet).
    std::pair<xcb_window_t, double> mappedSince(double from) const
    {
        for (const auto& [window, at] : FMapped)
            if (at >= from)
                return {window, at};
        return {0, -1};
    }
    size_t mappedCount() const { return FMapped.size(); }
    xcb_window_t mappedAt(size_t i) const { return FMapped[i].first; }

    // The round trip of a _NET_WM_PING to `window`, in ms (PingTimeoutMs when unanswered).
    double ping(xcb_window_t window, const QElapsedTimer& clock)
    {
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = window;
        m.type = FProtocols;
        m.data.data32[0] = FPing;
        m.data.data32[1] = ++FPingCount;
        m.data.data32[2] = window;
        const qint64 start = clock.nsecsElapsed();
        xcb_send_event(FC, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
        xcb_flush(FC);
        while (FAnswered < FPingCount && clock.nsecsElapsed() - start < PingTimeoutMs * 1000000LL)
            pump(clock, 1);
        return double(clock.nsecsElapsed() - start) / 1e6;
    }

    void click(xcb_window_t window, int x, int y)
    {
        for (uint8_t type : {uint8_t(XCB_BUTTON_PRESS), uint8_t(XCB_BUTTON_RELEASE)}) {
            xcb_button_press_event_t e{};
            e.response_type = type;
            e.detail = 1;
            e.root = FRoot;
            e.event = window;
            e.same_screen = 1;
            e.event_x = int16_t(x);
            e.event_y = int16_t(y);
            e.root_x = int16_t(x);
            e.root_y = int16_t(y);
            e.state = type == XCB_BUTTON_RELEASE ? XCB_BUTTON_MASK_1 : 0;
            xcb_send_event(FC, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
        }
        xcb_flush(FC);
    }

    // The key code of a key symbol, 0 when the keyboard has none.
    xcb_keycode_t KeyCode(xcb_keysym_t sym)
    {
        const xcb_setup_t* setup = xcb_get_setup(FC);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* r = xcb_get_keyboard_mapping_reply(FC, xcb_get_keyboard_mapping(FC, setup->min_keycode, uint8_t(count)),
                                                 nullptr);
        if (!r)
            return 0;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
        xcb_keycode_t code = 0;
        for (int k = 0; k < count && !code; ++k)
            if (syms[k * r->keysyms_per_keycode] == sym)
                code = xcb_keycode_t(setup->min_keycode + k);
        std::free(r);
        return code;
    }

    // A key press or release into `window` with the modifiers `state`; flushed by the caller.
    void SendKey(xcb_window_t window, uint8_t type, xcb_keycode_t key, uint16_t state = 0)
    {
        xcb_key_press_event_t e{};
        e.response_type = type;
        e.detail = key;
        e.root = FRoot;
        e.event = window;
        e.same_screen = 1;
        e.state = state;
        e.event_x = e.event_y = e.root_x = e.root_y = 1;
        xcb_send_event(FC, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    }

protected:
    xcb_connection_t* FC = nullptr;
    xcb_window_t FRoot = 0;

private:
    xcb_atom_t Atom(const char* name)
    {
        auto* r = xcb_intern_atom_reply(FC, xcb_intern_atom(FC, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = r ? r->atom : 0;
        std::free(r);
        return atom;
    }

    void handle(xcb_generic_event_t* e, const QElapsedTimer& clock)
    {
        const uint8_t type = e->response_type & 0x7f;
        if (type == XCB_MAP_NOTIFY) {
            auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
            if (m->event == FRoot && !m->override_redirect)
                FMapped.emplace_back(m->window, double(clock.nsecsElapsed()) / 1e6);
        } else if (type == XCB_CLIENT_MESSAGE) {
            auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
            if (m->window == FRoot && m->type == FProtocols && m->data.data32[0] == FPing)
                FAnswered = std::max(FAnswered, m->data.data32[1]);
        }
    }

    xcb_atom_t FProtocols = 0, FPing = 0;
    uint32_t FPingCount = 0, FAnswered = 0;
    std::vector<std::pair<xcb_window_t, double>> FMapped;
};
